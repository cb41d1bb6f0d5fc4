// The mirror's decision as one table: every pair of changes of the two sides on one name (create,
// modify, remove, rename's two ends, of a file, a folder and a link), with the container's report
// arriving before the host's change is sent (nothing on the way), while the mirror's request is on
// its way (write, removal), and after it was answered (then the agreed record is the host's).

#include <gtest/gtest.h>

#include "standin/shares/host_reconcile.h"

namespace pemrow::standin {
namespace {

using sync::EntryKind;
using Entry = std::optional<EntryRecord>;

Entry file(std::uint64_t size, std::int64_t time = 1) { return EntryRecord{EntryKind::file, size, time, {}}; }
Entry folder() { return EntryRecord{EntryKind::directory, 0, 0, {}}; }
Entry link(std::string target) { return EntryRecord{EntryKind::symlink, 0, 0, std::move(target)}; }
const Entry none;

struct SendRow {
  const char* what;
  Entry agreed, host;
  bool written;
  Send expected;
};

TEST(HostReconcile, WhatAHostChangeSends) {
  const SendRow rows[] = {
      {"nothing anywhere", none, none, false, Send::nothing},
      {"unchanged file", file(3), file(3), false, Send::nothing},
      {"unchanged folder", folder(), folder(), false, Send::nothing},
      {"unchanged link", link("a"), link("a"), false, Send::nothing},
      {"a save within one clock tick", file(3), file(3), true, Send::replace},
      {"a written folder is still a folder", folder(), folder(), true, Send::nothing},
      {"new file", none, file(3), false, Send::create},
      {"new folder", none, folder(), false, Send::create},
      {"new link", none, link("a"), false, Send::create},
      {"file modified (size)", file(3), file(4), false, Send::replace},
      {"file modified (time)", file(3, 1), file(3, 2), false, Send::replace},
      {"link retargeted", link("a"), link("b"), false, Send::replace},
      {"file removed", file(3), none, false, Send::remove},
      {"folder removed", folder(), none, false, Send::remove},
      {"link removed", link("a"), none, false, Send::remove},
      {"file saved where a folder was", folder(), file(3), false, Send::remove_then_create},
      {"file saved where a link was", link("a"), file(3), false, Send::remove_then_create},
      {"folder made where a file was", file(3), folder(), false, Send::remove_then_create},
      {"link made where a folder was", folder(), link("a"), false, Send::remove_then_create},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(decide_send({row.agreed, row.host, row.written, OnTheWay::nothing}), row.expected) << row.what;
  }
}

struct WriteBackRow {
  const char* what;
  Entry agreed, host;
  bool written;
  OnTheWay on_the_way;
  Entry reported;
  bool same_content;
  WriteBack expected;
};

TEST(HostReconcile, WhatAContainersChangeDoesOnTheHost) {
  constexpr auto quiet = OnTheWay::nothing, writing = OnTheWay::write, removing = OnTheWay::removal;
  const WriteBackRow rows[] = {
      // One side alone changed.
      {"container creates a file", none, none, false, quiet, file(3), false, WriteBack::apply},
      {"container creates a folder", none, none, false, quiet, folder(), false, WriteBack::apply},
      {"container creates a link", none, none, false, quiet, link("a"), false, WriteBack::apply},
      {"container modifies a file", file(3), file(3), false, quiet, file(4), false, WriteBack::apply},
      {"container removes a file", file(3), file(3), false, quiet, none, false, WriteBack::apply},
      {"container removes a folder", folder(), folder(), false, quiet, none, false, WriteBack::apply},
      {"container replaces a file by a folder", file(3), file(3), false, quiet, folder(), false, WriteBack::apply},
      {"container replaces a folder by a file", folder(), folder(), false, quiet, file(3), false, WriteBack::apply},
      {"container retargets a link", link("a"), link("a"), false, quiet, link("b"), false, WriteBack::apply},
      {"container's own write comes back", file(3), file(3), false, quiet, file(3), true, WriteBack::agree},
      // The host's file takes the container's time too: an agreement on the bytes alone would leave
      // a record that the host's file no longer matches, and the container's next save would then
      // look like a crossing with the host's.
      {"container rewrites the same bytes", file(0, 1), file(0, 1), false, quiet, file(0, 2), true, WriteBack::apply},
      // Both sides changed, the report first (nothing of the host's sent yet).
      {"both create the same file", none, file(3), false, quiet, file(3, 9), true, WriteBack::agree},
      {"both create different files", none, file(3), false, quiet, file(3, 9), false, WriteBack::conflict},
      {"both create files of other sizes", none, file(3), false, quiet, file(4), true, WriteBack::conflict},
      {"both create folders", none, folder(), false, quiet, folder(), false, WriteBack::agree},
      {"both make the same link", none, link("a"), false, quiet, link("a"), false, WriteBack::agree},
      {"both make different links", none, link("a"), false, quiet, link("b"), false, WriteBack::conflict},
      {"both modify a file alike", file(3), file(5), false, quiet, file(5, 7), true, WriteBack::agree},
      {"both modify a file apart", file(3), file(5), false, quiet, file(6), false, WriteBack::conflict},
      {"host saves in one tick, container modifies", file(3), file(3), true, quiet, file(4), false, WriteBack::conflict},
      {"host modifies, container removes", file(3), file(5), false, quiet, none, false, WriteBack::keep_host},
      {"host removes, container modifies", file(3), none, false, quiet, file(5), false, WriteBack::apply},
      {"both remove", file(3), none, false, quiet, none, false, WriteBack::agree},
      {"host file, container folder", none, file(3), false, quiet, folder(), false, WriteBack::host_aside},
      {"host link, container folder", none, link("a"), false, quiet, folder(), false, WriteBack::host_aside},
      {"host folder, container file", none, folder(), false, quiet, file(3), false, WriteBack::conflict},
      {"host folder, container link", none, folder(), false, quiet, link("a"), false, WriteBack::conflict},
      {"host replaced a file by a folder, container modifies it", file(3), folder(), false, quiet, file(4), false,
       WriteBack::conflict},
      {"host replaced a folder by a file, container removes it", folder(), file(3), false, quiet, none, false,
       WriteBack::keep_host},
      // The report while the host's write is on its way (the agent refuses the write: its base is gone).
      {"host's new file on its way, container's file", none, file(3), false, writing, file(4), false, WriteBack::conflict},
      {"host's new file on its way, same bytes", none, file(3), false, writing, file(3, 8), true, WriteBack::agree},
      {"host's new file on its way, container's folder", none, file(3), false, writing, folder(), false,
       WriteBack::host_aside},
      {"host's modification on its way, container's", file(3), file(5), false, writing, file(6), false,
       WriteBack::conflict},
      {"host's modification on its way, container removes", file(5), file(5), false, writing, none, false,
       WriteBack::keep_host},
      {"host's folder on its way, container's file", none, folder(), false, writing, file(3), false, WriteBack::conflict},
      {"host's folder on its way, container's folder", none, folder(), false, writing, folder(), false, WriteBack::agree},
      {"host's link on its way, container's folder", none, link("a"), false, writing, folder(), false,
       WriteBack::host_aside},
      // The report while the host's removal is on its way: a creation beats a removal.
      {"host removal on its way, container modifies", file(3), none, false, removing, file(4), false, WriteBack::restore},
      {"host removal on its way, container writes below", none, none, false, removing, file(4), false,
       WriteBack::restore},
      {"host removal on its way, container's folder", none, none, false, removing, folder(), false, WriteBack::restore},
      {"host removal on its way, container removes too", file(3), none, false, removing, none, false, WriteBack::agree},
      {"host removed and saved anew, container modifies", file(3), file(7), false, removing, file(4), false,
       WriteBack::conflict},
      {"host removed and saved anew, container's folder", file(3), file(7), false, removing, folder(), false,
       WriteBack::host_aside},
      {"host replaced a folder by a file, container writes below", none, file(7), false, removing, folder(), false,
       WriteBack::host_aside},
      // The container reports what was agreed (an answer to the mirror's question, or an entry it
      // only moved): the host's change wins, whatever it is.
      {"host removed, container moved it unchanged", file(3), none, false, quiet, file(3), false, WriteBack::host_newer},
      {"host modified, container's answer unchanged", file(3), file(5), false, quiet, file(3), false, WriteBack::host_newer},
      {"host's write on its way, container unchanged", file(3), file(5), false, writing, file(3), false, WriteBack::host_newer},
      // The host's new file on its way, the host's file unchanged since: the record is the host's,
      // and a report of its size and time is the host's own only where it holds its bytes. Two saves
      // of one size within one tick of the clock tell apart by their bytes alone.
      {"host's file on its way comes back", file(3), file(3), false, writing, file(3), true, WriteBack::host_newer},
      {"host's file on its way, container's of its size and time", file(3), file(3), false, writing, file(3), false,
       WriteBack::conflict},
      {"host removal on its way, container unchanged", file(3), none, false, removing, file(3), false, WriteBack::agree},
      {"nothing changed anywhere", file(3), file(3), false, quiet, file(3), true, WriteBack::agree},
      {"container saves again within one tick", file(3), file(3), false, quiet, file(3), false, WriteBack::apply},
      // After the host's request was answered: its version is the agreed one.
      {"host's file answered, container modifies", file(5), file(5), false, quiet, file(6), false, WriteBack::apply},
      {"host's folder answered, container removes", folder(), folder(), false, quiet, none, false, WriteBack::apply},
  };
  for (const auto& row : rows) {
    PathFacts facts{row.agreed, row.host, row.written, row.on_the_way};
    EXPECT_EQ(decide_write_back(facts, row.reported, row.same_content), row.expected) << row.what;
  }
}

// The container saves a file again within one tick of its clock at the same size: its report, of
// the agreed size and time, tells of the save. It is a change like any other, which beats a
// removal and meets the host's change as a conflict; only the agreed bytes themselves are
// agreement.
TEST(HostReconcile, AContainersSaveWithinOneTickIsAChangeAtTheAgreedSizeAndTime) {
  constexpr auto quiet = OnTheWay::nothing, writing = OnTheWay::write, removing = OnTheWay::removal;
  const WriteBackRow rows[] = {
      {"host removed it", file(3), none, false, quiet, file(3), false, WriteBack::apply},
      {"host modified it", file(3), file(5), false, quiet, file(3), false, WriteBack::conflict},
      {"host made a folder there", file(3), folder(), false, quiet, file(3), false, WriteBack::conflict},
      {"host's write on its way", file(3), file(5), false, writing, file(3), false, WriteBack::conflict},
      {"host's removal on its way", file(3), none, false, removing, file(3), false, WriteBack::restore},
      {"host unchanged", file(3), file(3), false, quiet, file(3), false, WriteBack::apply},
      {"host unchanged, the same bytes saved", file(3), file(3), false, quiet, file(3), true, WriteBack::agree},
  };
  for (const auto& row : rows) {
    PathFacts facts{row.agreed, row.host, row.written, row.on_the_way, true};
    EXPECT_EQ(decide_write_back(facts, row.reported, row.same_content), row.expected) << row.what;
  }
}

}  // namespace
}  // namespace pemrow::standin
