// The answer to a request that a container's report crossed, arriving after the mirror sent a
// later request over the same entry: the later request's records stand.

#include <gtest/gtest.h>

#include "standin/shares/in_flight.h"

namespace pemrow::standin {
namespace {

using sync::EntryKind;

const EntryRecord folder{EntryKind::directory, 0, 0, {}};
const EntryRecord file{EntryKind::file, 3, 1, {}};

struct LaterRequest {
  const char* what;
  Request first;                  // answered last, with the container's report at `reported` crossing it
  std::string reported;
  AgreedRecords after_report;     // the records once the report was written back
  Request later;                  // sent after the report, before the first's answer
  AgreedRecords after_later;      // the records once the later request was sent: what must stand
};

TEST(InFlight, AnAnswerCrossedByAReportLeavesTheRecordsOfALaterRequest) {
  const LaterRequest cases[] = {
      {"a folder made on both sides, then removed on the host",
       {Request::write, {"a/b"}, {}, folder}, "a/b", {{"a", folder}, {"a/b", folder}},
       {Request::remove, {"a/b"}, {{"a/b", folder}}}, {{"a", folder}}},
      {"a folder made on both sides, then the folder above removed on the host",
       {Request::write, {"a/b"}, {}, folder}, "a/b", {{"a", folder}, {"a/b", folder}},
       {Request::remove, {"a"}, {{"a", folder}, {"a/b", folder}}}, {}},
      {"a file removed on both sides, then saved anew on the host",
       {Request::remove, {"f"}, {{"f", file}}}, "f", {},
       {Request::write, {"f"}, {}, file}, {{"f", file}}},
      {"a move whose destination the container filled, then removed on the host",
       {Request::rename, {"a", "b"}, {{"a", folder}, {"a/x", file}}}, "b/y", {{"b", folder}, {"b/x", file}, {"b/y", file}},
       {Request::remove, {"b"}, {{"b", folder}, {"b/x", file}, {"b/y", file}}}, {}},
  };
  for (const auto& c : cases) {
    InFlight in_flight;
    AgreedRecords records;
    add_request(in_flight, 1, c.first);
    note_report(in_flight, c.reported);
    records = c.after_report;
    add_request(in_flight, 2, c.later);
    records = c.after_later;
    settle_answer(in_flight, records, 1, false);
    std::vector<std::string> held;
    for (const auto& [path, record] : records) held.push_back(path);
    std::vector<std::string> wanted;
    for (const auto& [path, record] : c.after_later) wanted.push_back(path);
    EXPECT_EQ(held, wanted) << c.what;
  }
}

}  // namespace
}  // namespace pemrow::standin
