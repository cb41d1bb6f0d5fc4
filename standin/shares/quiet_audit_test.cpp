// What a quiet mirror's compare of both sides and their records finds, as one table: each kind of
// difference to the decision it goes through.

#include "standin/shares/quiet_audit.h"

#include <gtest/gtest.h>

namespace pemrow::standin {
namespace {

using sync::EntryKind;

// The time stays at 1 in the rows, so two versions of a file differ by size alone, as file(3) and
// file(4) do.
EntryRecord file(std::uint64_t size, std::int64_t time = 1) { return {EntryKind::file, size, time, {}}; }
EntryRecord folder() { return {EntryKind::directory, 0, 0, {}}; }
// Size and time are zero, so only the target tells two links apart.
EntryRecord link(std::string target) { return {EntryKind::symlink, 0, 0, std::move(target)}; }

// One case: the three trees handed to `differences` and the list it must give back. The order in
// `expected` counts, parents before what lies below them, because the paths come out of a sorted
// set.
struct AuditRow {
  const char* what;
  EntryTree host, copy;
  AgreedRecords records;
  std::vector<std::pair<std::string, Apart>> expected;
};

// Folder rows show when a child is listed. In "the copy removed a folder", "d" is decided as the
// copy's change and covers "d/f", though "d b" sorts between the two; "d b" has no slash, so it is
// compared on its own and found agreed. In "a file on the host, a folder in the copy", "x" is
// apart on both sides, which covers nothing, so "x/f" is still listed, as the copy's.
TEST(QuietAudit, EachDifferenceGoesToTheDecisionOfTheSideThatChanged) {
  const AuditRow rows[] = {
      {"all agreed", {{"d", folder()}, {"d/f", file(3)}, {"l", link("d")}}, {{"d", folder()}, {"d/f", file(3)}, {"l", link("d")}},
       {{"d", folder()}, {"d/f", file(3)}, {"l", link("d")}}, {}},
      {"equal, the record differs", {{"f", file(4)}}, {{"f", file(4)}}, {{"f", file(3)}}, {{"f", Apart::record}}},
      {"equal, no record", {{"f", file(4)}}, {{"f", file(4)}}, {}, {{"f", Apart::record}}},
      {"the record claims what neither holds", {}, {}, {{"f", file(3)}}, {{"f", Apart::record}}},
      {"the record claims a folder neither holds", {}, {}, {{"d", folder()}, {"d/f", file(3)}}, {{"d", Apart::record}}},
      {"the copy changed a file", {{"f", file(3)}}, {{"f", file(4)}}, {{"f", file(3)}}, {{"f", Apart::copy}}},
      {"the copy made a file", {}, {{"f", file(4)}}, {}, {{"f", Apart::copy}}},
      {"the copy made a folder with a file", {}, {{"d", folder()}, {"d/f", file(4)}}, {},
       {{"d", Apart::copy}, {"d/f", Apart::copy}}},
      {"the copy removed a file", {{"f", file(3)}}, {}, {{"f", file(3)}}, {{"f", Apart::copy}}},
      {"the copy removed a folder", {{"d", folder()}, {"d/f", file(3)}, {"d b", file(1)}}, {{"d b", file(1)}},
       {{"d", folder()}, {"d/f", file(3)}, {"d b", file(1)}}, {{"d", Apart::copy}}},
      {"the copy retargeted a link", {{"l", link("a")}}, {{"l", link("b")}}, {{"l", link("a")}}, {{"l", Apart::copy}}},
      {"the host changed a file", {{"f", file(4)}}, {{"f", file(3)}}, {{"f", file(3)}}, {{"f", Apart::host}}},
      {"the host made a folder with a file", {{"d", folder()}, {"d/f", file(4)}}, {}, {},
       {{"d", Apart::host}, {"d/f", Apart::host}}},
      {"the host removed a file", {}, {{"f", file(3)}}, {{"f", file(3)}}, {{"f", Apart::host}}},
      {"the host put a file where a folder was", {{"d", file(2)}}, {{"d", folder()}, {"d/f", file(3)}},
       {{"d", folder()}, {"d/f", file(3)}}, {{"d", Apart::host}}},
      {"both changed a file", {{"f", file(4)}}, {{"f", file(5)}}, {{"f", file(3)}}, {{"f", Apart::both}}},
      {"both made a file", {{"f", file(4)}}, {{"f", file(5)}}, {}, {{"f", Apart::both}}},
      // A creation beats a removal: the side holding an entry the record does not claim keeps it.
      {"the record claims what neither holds, the host holds another", {{"f", file(4)}}, {}, {{"f", file(3)}},
       {{"f", Apart::both}}},
      {"the record claims what neither holds, the copy holds another", {}, {{"f", file(5)}}, {{"f", file(3)}},
       {{"f", Apart::both}}},
      {"a file on the host, a folder in the copy", {{"x", file(4)}}, {{"x", folder()}, {"x/f", file(1)}}, {},
       {{"x", Apart::both}, {"x/f", Apart::copy}}},
      {"a folder on the host, a file in the copy", {{"x", folder()}, {"x/f", file(1)}}, {{"x", file(4)}}, {},
       {{"x", Apart::both}, {"x/f", Apart::host}}},
      {"the copy put a file where the agreed folder was", {{"x", folder()}, {"x/f", file(1)}}, {{"x", file(4)}},
       {{"x", folder()}, {"x/f", file(1)}}, {{"x", Apart::copy}}},
  };
  // The checks do not stop the test, so one failing row leaves the later rows to run, and `what`
  // names it in the message.
  for (const auto& row : rows) {
    std::vector<std::pair<std::string, Apart>> found;
    for (const auto& difference : differences(row.host, row.copy, row.records)) {
      found.emplace_back(difference.path, difference.apart);
      // The sides carried in the difference are checked by kind only, against the row's own tree.
      // A path missing there must read "nothing", and `contains` comes first because `at` throws
      // on a missing key.
      EXPECT_EQ(kind_shown(difference.host), kind_shown(row.host.contains(difference.path)
                                                            ? std::optional(row.host.at(difference.path))
                                                            : std::nullopt))
          << row.what;
    }
    // Comparing whole lists also catches a path too many, a path left out and a wrong order.
    EXPECT_EQ(found, row.expected) << row.what;
  }
}

}  // namespace
}  // namespace pemrow::standin
