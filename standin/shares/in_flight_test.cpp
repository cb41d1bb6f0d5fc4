// The answer to a request that a container's report crossed, arriving after the mirror sent a
// later request over the same entry: the later request's records stand.

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "standin/shares/host_entry.h"
#include "standin/shares/in_flight.h"
#include "standin/shares/subtree.h"

namespace pemrow::standin {
namespace {

using sync::EntryKind;

const EntryRecord folder{EntryKind::directory, 0, 0, {}};
const EntryRecord file{EntryKind::file, 3, 1, {}};

std::vector<std::string> recorded_paths(const AgreedRecords& records) {
  std::vector<std::string> paths;
  for (const auto& [path, record] : records) paths.push_back(path);
  return paths;
}

// Each record as "path=d" for a folder or "path=fSIZE" for a file.
std::vector<std::string> shown_records(const AgreedRecords& records) {
  std::vector<std::string> shown;
  for (const auto& [path, record] : records)
    shown.push_back(path + "=" + (record.kind == EntryKind::directory ? "d" : "f" + std::to_string(record.size)));
  return shown;
}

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
    EXPECT_EQ(recorded_paths(records), recorded_paths(c.after_later)) << c.what;
  }
}

// The host moves a folder as the container writes a new file in it: the file's report comes
// through the move on its way and is written back at the destination. Where the copy then refuses
// the move, it holds the file under the old name: agreed there, not at the new one, so that the
// host's file at the new name is sent and the copy's at the old one goes, as the move would have
// taken it.
TEST(InFlight, AMoveRefusedAfterItCarriedAReportAgreesItAtTheSourceOnly) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/x", file}};
  add_request(in_flight, 1, {Request::rename, {"a", "moved"}, {{"a", folder}, {"a/x", file}}});
  records = {{"moved", folder}, {"moved/x", file}};
  std::string landed = carry_report(in_flight, records, "a/g", true);
  ASSERT_EQ(landed, "moved/g");
  note_report(in_flight, landed);
  records[landed] = file;
  auto again = settle_answer(in_flight, records, 1, true);
  EXPECT_FALSE(records.contains("moved/g"));
  EXPECT_TRUE(records.contains("a/x"));
  EXPECT_TRUE(records.contains("a/g"));
  for (const char* path : {"moved/g", "a/g"}) EXPECT_NE(std::find(again.begin(), again.end(), path), again.end()) << path;
}

// As above, with the host's later requests at the source: where the host made the folder anew and
// moved that on too (`mkdir a; mv a b`), the copy, refusing the first move, still holds the old
// folder at the source, and the later move takes it along with the container's file: agreed where
// that move lands it, and decided again there. Where the host removed the source since, the removal
// takes the file from the copy: agreed nowhere. Where the host moved another folder onto the source
// (`mv c a`), which the copy refuses in turn, as it still holds the old folder there, the file stays
// agreed at the source: the later move's answer decides the source again.
TEST(InFlight, AMoveRefusedAfterItCarriedAReportAgreesItWhereTheHostsLaterRequestsTakeTheSource) {
  struct Case {
    const char* what;
    std::vector<Request> later;  // sent after the move, before its refusal
    std::optional<std::string> agreed_at;
    bool later_refused = false;  // the later requests are refused too, after the move
  };
  const Case cases[] = {
      {"nothing later", {}, "a/g"},
      {"the source made anew and moved on",
       {{Request::write, {"a"}, {}, folder}, {Request::rename, {"a", "b"}, {{"a", folder}}}}, "b/g"},
      {"the source made anew and removed", {{Request::write, {"a"}, {}, folder}, {Request::remove, {"a"}, {{"a", folder}}}}, std::nullopt},
      {"another folder moved onto the source, refused too", {{Request::rename, {"c", "a"}, {{"c", folder}}}}, "a/g", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    AgreedRecords records{{"moved", folder}, {"moved/x", file}};
    add_request(in_flight, 1, {Request::rename, {"a", "moved"}, {{"a", folder}, {"a/x", file}}});
    std::uint64_t id = 2;
    for (const auto& request : c.later) {
      add_request(in_flight, id++, request);
      if (request.kind == Request::write) records[request.paths[0]] = *request.sent;
      if (request.kind == Request::rename) move_subtree(records, request.paths[0], request.paths[1]);
      if (request.kind == Request::remove) erase_subtree(records, request.paths[0]);
    }
    std::string landed = carry_report(in_flight, records, "a/g", true);
    ASSERT_EQ(landed, "moved/g");
    note_report(in_flight, landed);
    records[landed] = file;
    auto again = settle_answer(in_flight, records, 1, true);
    if (c.later_refused)
      for (std::uint64_t later = 2; later < id; ++later) settle_answer(in_flight, records, later, true);
    std::vector<std::string> holding;
    for (const char* path : {"moved/g", "a/g", "b/g"})
      if (records.contains(path)) holding.push_back(path);
    EXPECT_EQ(holding, c.agreed_at ? std::vector<std::string>{*c.agreed_at} : std::vector<std::string>{});
    if (c.agreed_at && !c.later_refused) {
      EXPECT_NE(std::find(again.begin(), again.end(), *c.agreed_at), again.end());
    }
  }
}

// As above, with the host's removal of the destination sent after the move (the container put a
// file at the new name, and the host sends its folder over it: `mv a moved` against `save a/g;
// save moved`): the removal takes the carried report's record there, before or after the report
// comes. Refused, the move leaves the container's file at the source in the copy: agreed there as
// its latest report tells, so that the host, which moved the folder, has it follow the move
// instead of leaving it in the copy alone.
TEST(InFlight, AMoveRefusedAfterAHostRemovalTookItsCarriedReportAtTheDestinationAgreesItAtTheSource) {
  const EntryRecord saved_again{EntryKind::file, 5, 2, {}};
  struct Case {
    const char* what;
    std::vector<EntryRecord> before_removal, after_removal;  // the reports carried on each side of the removal
  };
  const Case cases[] = {
      {"reported before the removal was sent", {file}, {}},
      {"reported after the removal was sent", {}, {file}},
      {"reported before and saved again after", {file}, {saved_again}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    AgreedRecords records{{"a", folder}, {"a/x", file}};
    add_request(in_flight, 1, {Request::rename, {"a", "moved"}, copy_subtree(records, "a")});
    move_subtree(records, "a", "moved");
    auto report = [&](const EntryRecord& record) {
      std::string landed = carry_report(in_flight, records, "a/g", true);
      ASSERT_EQ(landed, "moved/g");
      note_report(in_flight, landed);
      // Written back, or taken by the removal on its way, as the write-back records it.
      if (on_the_way(in_flight, "a/g", true) == OnTheWay::removal) note_taken_by_removal(in_flight, "a/g", record);
      else records[landed] = record;
    };
    for (const auto& record : c.before_removal) report(record);
    add_request(in_flight, 2, {Request::remove, {"moved"}, copy_subtree(records, "moved")});
    erase_subtree(records, "moved");
    add_request(in_flight, 3, {Request::write, {"moved"}, {}, folder});
    records["moved"] = folder;
    for (const auto& record : c.after_removal) report(record);
    auto again = settle_answer(in_flight, records, 1, true);
    const EntryRecord& latest = c.after_removal.empty() ? c.before_removal.back() : c.after_removal.back();
    auto agreed = records.find("a/g");
    EXPECT_TRUE(agreed != records.end() && same_entry(agreed->second, latest)) << testing::PrintToString(shown_records(records));
    EXPECT_FALSE(records.contains("moved/g"));
    EXPECT_NE(std::find(again.begin(), again.end(), "a"), again.end());
  }
}

// As above, with the host removing the move's destination before the refusal (the container's file
// at that name goes beside the host's folder, which is sent anew): the removal took the file's
// record there, counting on the move to bring the file, whether the report was written back before
// the removal was sent or after, put on the host across it. The copy still holds the file at the
// source: agreed there, so that it goes from there as the host's move would have taken it. So where
// the container saves its file at the destination again after the carried report: that report
// tells of the file, not of what the move carried below it. So too where the container first moves
// its own file away from the destination (`mv moved b`), which takes from the removal what it was
// noted to take there: the carried report's record is kept before that.
TEST(InFlight, AMoveRefusedAfterItCarriedAReportThatAHostRemovalAtTheDestinationTookAgreesItAtTheSource) {
  const EntryRecord own_again{EntryKind::file, 9, 4, {}};
  struct Case {
    const char* what;
    bool written_back_first;
    bool own_saved_again;  // the copy's own file at the destination reported again after the carried report
    bool own_moved_away;   // and, before that, the copy's own file there moved away to `b`
    std::vector<std::string> agreed;
  };
  const std::vector<std::string> at_source{"a=d", "a/g=f3", "a/x=f3"};
  const Case cases[] = {
      {"written back before the removal was sent", true, false, false, at_source},
      {"written back across the removal", false, false, false, at_source},
      {"written back across the removal, the copy's own file saved again", false, true, false, at_source},
      {"written back across the removal, the copy's own file moved away and saved again", false, true, true,
       {"a=d", "a/g=f3", "a/x=f3", "b=f3"}},
  };
  for (const auto& [what, written_back_first, own_saved_again, own_moved_away, agreed] : cases) {
    SCOPED_TRACE(what);
    InFlight in_flight;
    AgreedRecords records{{"moved", folder}, {"moved/x", file}};
    add_request(in_flight, 1, {Request::rename, {"a", "moved"}, {{"a", folder}, {"a/x", file}}});
    auto remove_destination = [&] {
      add_request(in_flight, 2, {Request::remove, {"moved"}, copy_subtree(records, "moved")});
      erase_subtree(records, "moved");
    };
    if (!written_back_first) remove_destination();
    std::string landed = carry_report(in_flight, records, "a/g", true);
    ASSERT_EQ(landed, "moved/g");
    note_report(in_flight, landed);
    if (written_back_first) {
      records[landed] = file;
      remove_destination();
    } else {
      note_taken_by_removal(in_flight, "a/g", file);
    }
    if (own_moved_away) {
      // As the write-back of a container's move meets it: carried first, then what the removals on
      // their way were noted to take at the old name forgotten.
      ASSERT_EQ(carry_report(in_flight, records, "moved", false), "moved");
      ASSERT_EQ(carry_report(in_flight, records, "b", true), "b");
      note_report(in_flight, "moved");
      note_report(in_flight, "b", true);
      forget_moved_from_removals(in_flight, "moved");
      records["b"] = file;
    }
    if (own_saved_again) {
      // Taken by the removal on its way too, as its write-back records it.
      ASSERT_EQ(carry_report(in_flight, records, "moved", true), "moved");
      note_report(in_flight, "moved");
      note_taken_by_removal(in_flight, "moved", own_again);
    }
    auto again = settle_answer(in_flight, records, 1, true);
    EXPECT_EQ(shown_records(records), agreed);
    EXPECT_NE(std::find(again.begin(), again.end(), "a/g"), again.end());
  }
}

// The host moves a file onto a name (`mv g.txt a/f`) as the container saves the file anew and saves
// a file of its own at that name (`save g.txt; save a/f`): the first report comes through the move,
// the copy's own at the destination after it (or its removal of the folder above, `rm -rf a`), and
// the copy refuses the move. The copy still holds the carried version at the source: agreed there
// with its own size and time, not those of the copy's file at the destination, whether that report
// was recorded there or taken by the host's removal of the folder above on its way (`rm -rf a;
// mkdir a`, refused first). Counted as gone, the container's version would stay in the copy alone.
TEST(InFlight, AMoveRefusedAfterItCarriedAReportThenTheCopysOwnAtTheDestinationAgreesTheCarriedOneAtTheSource) {
  const EntryRecord saved_anew{EntryKind::file, 14, 2, {}};
  const EntryRecord own{EntryKind::file, 26, 3, {}}, own_again{EntryKind::file, 36, 4, {}};
  struct Case {
    const char* what;
    bool host_removed_folder;  // `rm -rf a; mkdir a` on the host, on its way before the move
    std::string later;         // the copy's own report after the carried one
    std::optional<EntryRecord> later_record;  // none for a removal
  };
  const Case cases[] = {
      {"its own file saved again", false, "a/f", own_again},
      {"its own file saved again, the host's removal above on its way", true, "a/f", own_again},
      {"its folder above removed", false, "a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    AgreedRecords records{{"a", folder}, {"a/x", file}, {"g.txt", file}};
    std::uint64_t id = 1;
    if (c.host_removed_folder) {
      add_request(in_flight, id++, {Request::remove, {"a"}, copy_subtree(records, "a")});
      erase_subtree(records, "a");
      add_request(in_flight, id++, {Request::write, {"a"}, {}, folder});
      records["a"] = folder;
    }
    const std::uint64_t move = id;
    add_request(in_flight, move, {Request::rename, {"g.txt", "a/f"}, copy_subtree(records, "g.txt")});
    move_subtree(records, "g.txt", "a/f");
    // Written back as the container's version at the path, or taken by the removal on its way; a
    // removal takes the records.
    auto report = [&](const std::string& at, const std::optional<EntryRecord>& record) {
      std::string landed = carry_report(in_flight, records, at, record.has_value());
      ASSERT_EQ(landed, at == "g.txt" ? "a/f" : at);
      note_report(in_flight, landed);
      if (!record) {
        erase_subtree(records, landed);
      } else if (on_the_way(in_flight, at, true) == OnTheWay::removal) {
        note_taken_by_removal(in_flight, at, *record);
        erase_subtree(records, landed);
      } else {
        records[landed] = *record;
      }
    };
    report("a/f", own);
    report("g.txt", saved_anew);
    report(c.later, c.later_record);
    if (c.host_removed_folder) settle_answer(in_flight, records, 1, true);
    auto again = settle_answer(in_flight, records, move, true);
    auto agreed = records.find("g.txt");
    EXPECT_TRUE(agreed != records.end() && same_entry(agreed->second, saved_anew)) << testing::PrintToString(shown_records(records));
    EXPECT_NE(std::find(again.begin(), again.end(), "g.txt"), again.end());
  }
}

// The host moves a folder (`mv a b`) as the container saves a new file in a new folder inside it,
// fills a folder of its own at the name, and moves the new folder away (`save a/c/f; save b/x;
// mv a/c f`): the new file's report comes through the host's move, the later ones not, as the copy
// must refuse the move by then. Refused, the move leaves nothing of what it carried agreed at its
// source, where the container's own move took it from.
TEST(InFlight, AMoveRefusedAfterItCarriedAReportTheContainerMovedAwayAgreesNothingOfItAtTheSource) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/y", file}};
  add_request(in_flight, 1, {Request::rename, {"a", "b"}, copy_subtree(records, "a")});
  move_subtree(records, "a", "b");
  for (const char* made : {"a/c", "a/c/f", "b/x"}) {
    std::string landed = carry_report(in_flight, records, made, true);
    note_report(in_flight, landed);
    records[landed] = std::string(made) == "a/c" ? folder : file;
  }
  ASSERT_TRUE(records.contains("b/c/f"));
  ASSERT_EQ(carry_report(in_flight, records, "a/c", false), "a/c");
  ASSERT_EQ(carry_report(in_flight, records, "f", true), "f");
  note_report(in_flight, "a/c");
  note_report(in_flight, "f", true);
  settle_answer(in_flight, records, 1, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"a", "a/y", "b/x"}));
}

// The host moves a folder as the container removes it, or a file in it: the removal's report comes
// through the move on its way and takes the records at the destination. The host may send requests
// there before the report is read (its removal there, missing what the container made at the source
// in the instant after the host's move) or after it (a folder it keeps made anew in the copy, or its
// own removal), which set the records the report left. The copy then refuses the move: what the
// container removed is gone at the source too, so nothing is agreed there, whatever the host's
// requests recorded at the destination, and the host's entries at both names are decided again.
TEST(InFlight, AMoveRefusedAfterItCarriedARemovalAgreesNothingOfWhatWentAtTheSource) {
  struct Host {
    Request::Kind kind;  // a Mkdir (write) or a Remove of the host's at the destination
    const char* path;
  };
  struct Removal {
    const char* reported;             // where the container removed
    std::vector<Host> before;         // the host's requests sent before the report is read
    std::vector<Host> after;          // and after it
    std::vector<std::string> agreed;  // what is agreed once the move is refused
  };
  const Removal cases[] = {
      {"a", {}, {}, {}},
      {"a/x", {}, {}, {"a", "a/y"}},
      {"a/x", {{Request::remove, "moved/x"}}, {}, {"a", "a/y"}},
      {"a/x", {{Request::remove, "moved"}}, {}, {"a", "a/y"}},
      {"a/x", {}, {{Request::remove, "moved"}}, {"a", "a/y"}},
      {"a", {}, {{Request::write, "moved"}, {Request::write, "moved/x"}}, {"moved", "moved/x"}},
      {"a/x", {}, {{Request::write, "moved/x"}}, {"a", "a/y", "moved/x"}},
  };
  for (const auto& c : cases) {
    auto shown = [](const std::vector<Host>& requests) {
      std::string text;
      for (const auto& request : requests) text += (request.kind == Request::write ? " mkdir " : " rm ") + std::string(request.path);
      return text;
    };
    SCOPED_TRACE(std::string(c.reported) + ", host before:" + shown(c.before) + ", after:" + shown(c.after));
    InFlight in_flight;
    AgreedRecords records{{"a", folder}, {"a/x", folder}, {"a/x/z", file}, {"a/y", file}};
    add_request(in_flight, 1, {Request::rename, {"a", "moved"}, copy_subtree(records, "a")});
    move_subtree(records, "a", "moved");
    std::uint64_t id = 2;
    auto send = [&](const std::vector<Host>& requests) {
      for (const auto& request : requests) {
        if (request.kind == Request::write) {
          add_request(in_flight, id++, {Request::write, {request.path}, copy_subtree(records, request.path), folder});
          records[request.path] = folder;
        } else {
          add_request(in_flight, id++, {Request::remove, {request.path}, copy_subtree(records, request.path)});
          erase_subtree(records, request.path);
        }
      }
    };
    send(c.before);
    std::string landed = carry_report(in_flight, records, c.reported, false);
    note_report(in_flight, landed);
    erase_subtree(records, landed);
    send(c.after);
    auto again = settle_answer(in_flight, records, 1, true);
    std::vector<std::string> agreed = recorded_paths(records);
    EXPECT_EQ(agreed, c.agreed);
    for (const char* path : {"a", "moved"}) EXPECT_NE(std::find(again.begin(), again.end(), path), again.end()) << path;
  }
}

// The host saves a new file and saves it again before the first write is answered, while the
// container removes its folder: the copy refuses both. The second write was based on the first
// landing; with both refused, nothing is agreed at the path, so the host's file is sent anew.
TEST(InFlight, TwoWritesRefusedInTurnLeaveNothingAgreed) {
  InFlight in_flight;
  AgreedRecords records;
  const EntryRecord first{EntryKind::file, 10, 1, {}}, second{EntryKind::file, 10, 2, {}};
  add_request(in_flight, 1, {Request::write, {"a/b/f"}, {}, first});
  records["a/b/f"] = first;
  add_request(in_flight, 2, {Request::write, {"a/b/f"}, {{"a/b/f", first}}, second});
  records["a/b/f"] = second;
  note_report(in_flight, "a/b");
  records.erase("a/b");
  settle_answer(in_flight, records, 1, true);
  auto again = settle_answer(in_flight, records, 2, true);
  EXPECT_FALSE(records.contains("a/b/f"));
  EXPECT_NE(std::find(again.begin(), again.end(), "a/b/f"), again.end());
}

// The host saves a file as the container removes its folder and makes the folder again: the
// removal's report leaves the host's write recorded where it will land, and the copy's answer to
// the mirror's question at the path (nothing there) crosses the write too. When the copy then
// refuses the write, the record at the path is still the write's own, never the copy's: nothing is
// agreed there, and the host's file is decided again, whether or not something was agreed before.
TEST(InFlight, AWriteRefusedLeavesNoneOfItsOwnRecordThoughAReportAtItsPathCrossedIt) {
  const EntryRecord saved{EntryKind::file, 9, 2, {}};
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "over a file agreed before" : "a new file");
    InFlight in_flight;
    std::vector<std::pair<std::string, EntryRecord>> before;
    if (replaced) before.emplace_back("a/b/f", file);
    add_request(in_flight, 1, {Request::write, {"a/b/f"}, before, saved});
    AgreedRecords records{{"a", folder}, {"a/b", folder}, {"a/b/f", saved}};
    note_report(in_flight, "a");
    note_report(in_flight, "a/b/f");
    auto again = settle_answer(in_flight, records, 1, true);
    ASSERT_TRUE(!records.contains("a/b/f") || !same_entry(records.at("a/b/f"), saved)) << "the refused write is agreed";
    if (replaced) {
      EXPECT_TRUE(records.contains("a/b/f") && same_entry(records.at("a/b/f"), file));
    }
    EXPECT_NE(std::find(again.begin(), again.end(), "a/b/f"), again.end());
  }
}

// The host makes a folder (or saves a file, or makes a link) as the container makes the same entry,
// then removes it and the folder above: the removal's report leaves the host's entry recorded where
// its write will land. When the copy refuses the write, the record is the write's own, which a
// folder's or a link's record cannot tell from the container's report of the same entry: nothing
// is agreed there, and the host's entry goes again. A report at the path after that is the copy's.
TEST(InFlight, AWriteRefusedAfterItsLandingWasRecordedOverARemovalLeavesNothingAgreed) {
  struct Written {
    const char* what;
    EntryRecord host;        // what the host's write puts at the path
    EntryRecord containers;  // what the container makes there again
  };
  const Written cases[] = {
      {"a folder", folder, folder},
      {"a file", file, {EntryKind::file, 5, 3, {}}},
      {"a link", {EntryKind::symlink, 0, 0, "t"}, {EntryKind::symlink, 0, 0, "u"}},
  };
  for (const auto& c : cases) {
    for (bool made_again : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (made_again ? ", made again by the container" : ""));
      InFlight in_flight;
      add_request(in_flight, 1, {Request::write, {"a/b"}, {}, c.host});
      AgreedRecords records{{"a", folder}, {"a/b", c.host}};
      note_report(in_flight, "a/b");  // the container's own entry, agreed as the host's on its way
      note_report(in_flight, "a/b");  // its removal: the host's write lands after it
      count_on_landing(in_flight, in_flight.requests.at(1), "a/b");
      if (made_again) {
        note_report(in_flight, "a/b");
        records["a/b"] = c.containers;
      }
      note_report(in_flight, "a");
      records.erase("a");
      auto again = settle_answer(in_flight, records, 1, true);
      EXPECT_EQ(records.contains("a/b"), made_again);
      EXPECT_NE(std::find(again.begin(), again.end(), "a/b"), again.end());
    }
  }
}

// The host removes a file and moves a folder onto its name (`rm -rf a/a; mv a/c/g a/a`), its
// watch first seeing the folder at the name as new, as the container removes the whole folder
// (`rm -rf a`): the mirror sends the removal, the folder made at the name and the move onto it. The
// removal of the moved folder comes through the move, and the removal of the file at the name
// leaves the record there counting on the folder made landing. The copy refuses the folder made and
// the move (busy, then its source gone): it holds nothing at the name, whatever the move set there
// before those reports, so nothing is agreed there and the name is decided again.
TEST(InFlight, AWriteAndAMoveOntoItsPathRefusedAfterReportsThereLeaveNothingAgreed) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/c", folder}, {"a/c/g", folder}};
  add_request(in_flight, 1, {Request::remove, {"a/a"}, {{"a/a", file}}});
  add_request(in_flight, 2, {Request::write, {"a/a"}, {}, folder});
  records["a/a"] = folder;
  add_request(in_flight, 3, {Request::rename, {"a/c/g", "a/a"}, {{"a/c/g", folder}, {"a/a", folder}}});
  move_subtree(records, "a/c/g", "a/a");
  // Each removal's report leaves the host's folder recorded where the write lands.
  for (const char* removed : {"a/c/g", "a/a"}) {
    std::string at = carry_report(in_flight, records, removed, false);
    ASSERT_EQ(at, "a/a");
    note_report(in_flight, at);
    records["a/a"] = folder;
    count_on_landing(in_flight, in_flight.requests.at(2), "a/a");
  }
  settle_answer(in_flight, records, 1, false);
  std::vector<std::string> again = settle_answer(in_flight, records, 2, true);
  for (auto& path : settle_answer(in_flight, records, 3, true)) again.push_back(std::move(path));
  EXPECT_FALSE(records.contains("a/a")) << "the refused folder is agreed";
  EXPECT_FALSE(records.contains("a/c/g")) << "the container's removal is undone";
  EXPECT_NE(std::find(again.begin(), again.end(), "a/a"), again.end());
}

// The container removes what the host's write on its way goes to (its path, or a folder above):
// the write is recorded where it will land, with the folders above it. When the copy refuses it,
// those records were the write's and go, but for a folder another write on its way counts on and a
// path the container reported again since.
TEST(InFlight, AWriteRefusedTakesBackTheRecordsCountedOnItsLanding) {
  struct Case {
    const char* what;
    Request write;
    std::string removed;             // the container's removal reported: the write and the folders up to it are recorded
    bool other_write_below;          // a second write on its way below the removed folder
    const char* reported_again;      // a report since at one of the paths, or none
    std::vector<std::string> agreed;  // what stands once the write is refused
  };
  const Case cases[] = {
      {"a folder made where the container removed its file", {Request::write, {"a/g"}, {}, folder}, "a/g", false, nullptr, {}},
      {"a file put into a folder the container removed", {Request::write, {"a/b/f"}, {}, file}, "a", false, nullptr, {}},
      {"a folder the container made again since", {Request::write, {"a/g"}, {}, folder}, "a/g", false, "a/g", {"a/g"}},
      {"a folder above that another write counts on", {Request::write, {"a/b/f"}, {}, file}, "a", true, nullptr, {"a", "a/b", "a/b/g"}},
      {"a folder made that a write below it counts on", {Request::write, {"a/b"}, {}, folder}, "a", true, nullptr, {"a", "a/b", "a/b/g"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    AgreedRecords records;
    add_request(in_flight, 1, c.write);
    if (c.other_write_below) add_request(in_flight, 2, {Request::write, {"a/b/g"}, {}, file});
    note_report(in_flight, c.removed);
    for (const auto& [id, request] : in_flight.requests) {
      for (std::string path = request.paths[0];; path = folder_of(path)) {
        records[path] = path == request.paths[0] ? *request.sent : folder;
        count_on_landing(in_flight, request, path);
        if (path == c.removed) break;
      }
    }
    if (c.reported_again) note_report(in_flight, c.reported_again);
    auto again = settle_answer(in_flight, records, 1, true);
    std::vector<std::string> agreed = recorded_paths(records);
    EXPECT_EQ(agreed, c.agreed);
    // What is no longer agreed is decided again.
    for (std::string path = c.write.paths[0];; path = folder_of(path)) {
      if (!records.contains(path)) {
        EXPECT_NE(std::find(again.begin(), again.end(), path), again.end()) << path;
      }
      if (path == c.removed) break;
    }
  }
}

// The container removes an entry (`rm -rf b/a`) where the host's new one on its way (`mkdir a/b/a`,
// or a file saved there) lands through the host's move of its folder sent after it (`mv a/b b`):
// the record at `b/a` is set counting on both. The copy puts the entry in place, then refuses the
// move, so that it holds it at `a/b/a` only: the record at `b/a` goes, and the name is decided
// again. Applied, the move carries it there, and the record stands.
TEST(InFlight, AMoveRefusedTakesBackTheRecordsCountedOnTheWriteItCarries) {
  for (const EntryRecord& written : {folder, file}) {
    for (bool refused : {false, true}) {
      SCOPED_TRACE(std::string(written.kind == EntryKind::directory ? "a folder" : "a file") +
                   (refused ? ", the move refused" : ", the move applied"));
      InFlight in_flight;
      add_request(in_flight, 1, {Request::write, {"a/b/a"}, {}, written});
      add_request(in_flight, 2, {Request::rename, {"a/b", "b"}, {{"a/b", folder}, {"a/b/a", written}}});
      AgreedRecords records{{"a", folder}, {"b", folder}, {"b/a", written}};
      note_report(in_flight, "b/a");
      count_on_landing(in_flight, in_flight.requests.at(1), "b/a");
      settle_answer(in_flight, records, 1, false);
      auto again = settle_answer(in_flight, records, 2, refused);
      EXPECT_EQ(records.contains("b/a"), !refused);
      if (refused) {
        EXPECT_NE(std::find(again.begin(), again.end(), "b/a"), again.end());
      }
    }
  }
}

// The container removes a folder (`rm -rf b`) as the host's new entry in it is on its way (`mkdir
// b/f`, or a file saved there): the folder is recorded for that entry's landing, which makes it anew
// in the copy. The host then moves the folder (`mv b a/b`), and the copy refuses both, holding
// nothing at `b`: the move was based on the folder only as the write's landing, so its refusal
// puts back nothing there, and the host's folder at the name (made anew) goes as new.
TEST(InFlight, AMoveRefusedAfterTheWriteItsFolderWasCountedOnPutsNothingBackThere) {
  for (const EntryRecord& written : {folder, file}) {
    SCOPED_TRACE(written.kind == EntryKind::directory ? "a folder" : "a file");
    InFlight in_flight;
    add_request(in_flight, 1, {Request::write, {"b/f"}, {}, written});
    note_report(in_flight, "b");
    AgreedRecords records{{"a", folder}, {"b", folder}, {"b/f", written}};
    count_on_landing(in_flight, in_flight.requests.at(1), "b");
    count_on_landing(in_flight, in_flight.requests.at(1), "b/f");
    add_request(in_flight, 2, {Request::rename, {"b", "a/b"}, copy_subtree(records, "b")});
    move_subtree(records, "b", "a/b");
    settle_answer(in_flight, records, 1, true);
    settle_answer(in_flight, records, 2, true);
    EXPECT_EQ(shown_records(records), std::vector<std::string>{"a=d"});
  }
}

// The host moves a folder away and back (`mv b a/b; mv a/b b`) where the copy already holds the host's
// folder at `a/b/a`, so that it refuses the first move, and the container removes `b/a`: the
// first move's refusal leaves the copy's `a/b/a` to the second move, which is to carry it to
// `b/a`, and records it there. The copy refuses the second move too: it holds nothing at `b/a`, so
// the record goes, and the name is decided again.
TEST(InFlight, AMoveRefusedTakesBackTheRecordsAnEarlierRefusalLeftToIt) {
  InFlight in_flight;
  Request away{Request::rename, {"b", "a/b"}, {{"b", folder}, {"b/a", folder}, {"a/b", folder}, {"a/b/a", folder}}};
  away.held_below.insert("a/b/a");
  add_request(in_flight, 1, away);
  add_request(in_flight, 2, {Request::rename, {"a/b", "b"}, {{"a/b", folder}, {"a/b/a", folder}}});
  AgreedRecords records{{"a", folder}, {"b", folder}};
  carry_report(in_flight, records, "b/a", false);
  note_report(in_flight, "b/a");
  settle_answer(in_flight, records, 1, true);
  ASSERT_TRUE(records.contains("b/a"));
  auto again = settle_answer(in_flight, records, 2, true);
  EXPECT_FALSE(records.contains("b/a"));
  EXPECT_NE(std::find(again.begin(), again.end(), "b/a"), again.end());
}

// The host removes a folder (`rm -rf b`) as the container moves a folder into it, and then sends a
// file below the moved folder, which the container's move brought to the host; the copy reports
// the moved folder gone before it answers the removal. The host's write lands after the removal and
// makes the folder anew in the copy, so the folder is recorded for that landing: once the removal
// is answered, it stands, and a host removal of it later reaches the copy.
TEST(InFlight, ARemovalAnsweredAfterAReportBelowItLeavesTheRecordsALaterWriteCountsOn) {
  InFlight in_flight;
  add_request(in_flight, 1, {Request::remove, {"b"}, {{"b", folder}}});
  add_request(in_flight, 2, {Request::write, {"b/moved/g"}, {}, file});
  note_report(in_flight, "b/moved");
  AgreedRecords records{{"b/moved", folder}};
  count_on_landing(in_flight, in_flight.requests.at(2), "b/moved");
  settle_answer(in_flight, records, 1, false);
  EXPECT_TRUE(records.contains("b/moved"));
}

// The host removes a folder (`rm -rf b`) as the container moves a folder into it (`mv a b/moved`),
// which the host writes back; then the host makes the folder anew and moves it (`mkdir b; mv b f`).
// The copy applies the removal first, which takes the moved folder with what it holds, so the
// records the host's move carried to the new name are of nothing the copy holds: once the removal
// is answered, they go, and the new name is decided again.
TEST(InFlight, ARemovalAnsweredAfterAReportBelowItTakesTheRecordsALaterHostMoveCarried) {
  InFlight in_flight;
  add_request(in_flight, 1, {Request::remove, {"b"}, {{"b", folder}}});
  note_report(in_flight, "b/moved", true);
  AgreedRecords records{{"b/moved", folder}, {"b/moved/x", file}};
  add_request(in_flight, 2, {Request::write, {"b"}, {}, folder});
  records["b"] = folder;
  add_request(in_flight, 3, {Request::rename, {"b", "f"}, copy_subtree(records, "b")});
  move_subtree(records, "b", "f");
  auto again = settle_answer(in_flight, records, 1, false);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, std::vector<std::string>{"f"});
  EXPECT_NE(std::find(again.begin(), again.end(), "f/moved"), again.end());
}

// The host removes a folder and makes a folder in it anew (`rm -rf a/c; mkdir a/c/g.txt`) as the
// container saves a file at that name: the file, reported across the removal, lies beside the
// host's folder, and is noted among what the removal takes. The copy refuses both the removal and
// the folder, and keeps the container's file: agreed there, so that the host's later change at the
// name reaches it.
TEST(InFlight, ARefusedRemovalThenARefusedWriteAtAFileItTookAgreeTheFileTheCopyKeeps) {
  InFlight in_flight;
  add_request(in_flight, 1, {Request::remove, {"a/c"}, {{"a/c", folder}}});
  add_request(in_flight, 2, {Request::write, {"a/c/g.txt"}, {}, folder});
  note_report(in_flight, "a/c/g.txt");
  note_taken_by_removal(in_flight, "a/c/g.txt", file);
  AgreedRecords records;
  settle_answer(in_flight, records, 1, true);
  settle_answer(in_flight, records, 2, true);
  ASSERT_TRUE(records.contains("a/c/g.txt"));
  EXPECT_TRUE(same_entry(records.at("a/c/g.txt"), file));
}

// A report that set the record at a refused write's path is the copy's version, and stands, though
// the container saved its file within the tick and at the size of the host's file the write sent.
TEST(InFlight, AWriteRefusedLeavesTheRecordAReportAtItsPathSet) {
  const EntryRecord saved{EntryKind::file, 9, 2, {}};
  const std::vector<std::pair<const char*, EntryRecord>> reports = {
      {"another size and time", {EntryKind::file, 5, 3, {}}},
      {"the write's size and time", saved},
  };
  for (const auto& [what, containers] : reports) {
    SCOPED_TRACE(what);
    InFlight in_flight;
    add_request(in_flight, 1, {Request::write, {"f"}, {{"f", file}}, saved});
    note_report(in_flight, "f");
    AgreedRecords records{{"f", containers}};
    note_recorded_report(in_flight, "f");
    settle_answer(in_flight, records, 1, true);
    ASSERT_TRUE(records.contains("f"));
    EXPECT_TRUE(same_entry(records.at("f"), containers));
  }
}

// The host removes a folder and saves a file at a name in it (`rm -rf a; save a/c`) as the
// container saves a file into its own folder at that name (`save a/c/c`): the report comes before
// the removal takes the container's folder from the copy, and the host's write lands after it.
// Whatever the report's write-back recorded at and below the name, the copy holds what the write
// put there, and nothing below a file; a folder lands around what the report set below it. A
// request sent over the name since leaves its own records.
TEST(InFlight, AWriteLandedAfterAReportBelowItsPathAgreesWhatItPutThere) {
  const EntryRecord hosts{EntryKind::file, 22, 4, {}};
  struct Case {
    const char* what;
    EntryRecord sent;              // what the host's write puts at `a/c`
    AgreedRecords after_report;    // the records once the container's report was written back
    std::optional<Request> later;  // sent over the name before the write's answer
    std::vector<std::string> wanted;
  };
  const Case cases[] = {
      {"a file, the container's folder recorded at its name", hosts, {{"a", folder}, {"a/c", folder}}, {},
       {"a=d", "a/c=f22"}},
      {"a file, the container's file recorded below it", hosts, {{"a", folder}, {"a/c", folder}, {"a/c/c", file}}, {},
       {"a=d", "a/c=f22"}},
      {"a folder, its own record taken", folder, {{"a", folder}, {"a/c/c", file}}, {}, {"a=d", "a/c=d", "a/c/c=f3"}},
      {"a file, removed on the host since", hosts, {{"a", folder}, {"a/c", folder}},
       Request{Request::remove, {"a/c"}, {{"a/c", hosts}}}, {"a=d"}},
  };
  for (const auto& c : cases) {
    InFlight in_flight;
    add_request(in_flight, 1, {Request::write, {"a/c"}, {}, c.sent});
    note_report(in_flight, "a/c/c");
    AgreedRecords records = c.after_report;
    if (c.later) {
      add_request(in_flight, 2, *c.later);
      erase_subtree(records, c.later->paths[0]);
    }
    auto again = settle_answer(in_flight, records, 1, false);
    std::vector<std::string> held = shown_records(records);
    EXPECT_EQ(held, c.wanted) << c.what;
    EXPECT_NE(std::find(again.begin(), again.end(), "a/c"), again.end()) << c.what;
  }
}

// The host saves into its new folder (`save b/a`) as the container moves a folder of its own onto
// that folder's name (`mv a b`): the copy applies the move first, and the host's write, answered
// after the move's report, lands in the moved folder. Whatever the move's write-back recorded
// there, the copy holds what the write put at its path (a folder around what the moved folder held
// there); a request sent over the path since leaves its own records.
TEST(InFlight, AWriteLandedInAFolderTheContainerMovedAboveItsPathAgreesWhatItPutThere) {
  const EntryRecord hosts{EntryKind::file, 22, 4, {}};
  struct Case {
    const char* what;
    EntryRecord sent;              // what the host's write puts at `b/a`
    AgreedRecords after_report;    // the records once the container's move was written back
    std::optional<Request> later;  // sent over the path before the write's answer
    std::vector<std::string> wanted;
  };
  const Case cases[] = {
      {"a file, the moved folder's records alone", hosts, {{"b", folder}, {"b/c", folder}}, {}, {"b=d", "b/a=f22", "b/c=d"}},
      {"a folder, around what the moved folder held there", folder, {{"b", folder}, {"b/a", folder}, {"b/a/x", file}}, {},
       {"b=d", "b/a=d", "b/a/x=f3"}},
      {"a file, removed on the host since", hosts, {{"b", folder}, {"b/c", folder}}, Request{Request::remove, {"b/a"}, {}},
       {"b=d", "b/c=d"}},
  };
  for (const auto& c : cases) {
    InFlight in_flight;
    add_request(in_flight, 1, {Request::write, {"b/a"}, {}, c.sent});
    note_report(in_flight, "b", true);
    AgreedRecords records = c.after_report;
    if (c.later) add_request(in_flight, 2, *c.later);
    auto again = settle_answer(in_flight, records, 1, false);
    std::vector<std::string> held = shown_records(records);
    EXPECT_EQ(held, c.wanted) << c.what;
    EXPECT_NE(std::find(again.begin(), again.end(), "b/a"), again.end()) << c.what;
  }
}

// The host removes a file as the container moves the folder above it away: the removal, answered
// after the move's report, takes only what lies at its own path from the copy, so the records of
// the folder above it, which the report set, stand.
TEST(InFlight, AnAnsweredRemovalLeavesTheRecordsAboveItThatAReportSet) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/c", folder}};
  add_request(in_flight, 1, {Request::remove, {"a/c/a"}, {{"a/c/a", file}}});
  note_report(in_flight, "a");
  settle_answer(in_flight, records, 1, false);
  EXPECT_TRUE(records.contains("a"));
  EXPECT_TRUE(records.contains("a/c"));
}

// The host removes a folder as the container moves a folder of its own into it (`rm -rf b` across
// `mv a b/a`): the removal, answered after the move's report, took the moved folder from the copy
// with all it held, so none of it counts as agreed and all of it goes to the copy again; what the
// host sent there since stands.
TEST(InFlight, AnAnsweredRemovalTakesTheRecordsBelowAFolderAReportMovedIntoIt) {
  InFlight in_flight;
  AgreedRecords records{{"b/a", folder}, {"b/a/kept", file}, {"b/a/sub", folder}, {"b/a/sub/x", file}};
  add_request(in_flight, 1, {Request::remove, {"b"}, {{"b", folder}}});
  note_report(in_flight, "b/a");
  add_request(in_flight, 2, {Request::write, {"b/a/sub/x"}, {{"b/a/sub/x", file}}, file});
  auto again = settle_answer(in_flight, records, 1, false);
  std::vector<std::string> left = recorded_paths(records);
  EXPECT_EQ(left, std::vector<std::string>{"b/a/sub/x"});
  EXPECT_NE(std::find(again.begin(), again.end(), "b/a"), again.end());
}

// The host moves a folder onto a name as the container moves a folder of its own there (`mv b m`
// across `mv c m`): the copy refuses the host's move, which puts back the host's folder at its old
// name. Where the host made the container's move, what that move set below the name stands, as
// the copy holds it. Where it could not (it removed `c` meanwhile), the move's report set no record
// at the destination and is withdrawn: nothing is left there, and the copy is asked for it.
TEST(InFlight, AMoveRefusedOverAContainersMoveOntoItsDestinationLeavesWhatThatMoveSet) {
  for (bool made_on_the_host : {true, false}) {
    SCOPED_TRACE(made_on_the_host ? "the container's move made on the host" : "the container's move not made on the host");
    InFlight in_flight;
    AgreedRecords records{{"b", folder}, {"b/z", file}};
    add_request(in_flight, 1, {Request::rename, {"b", "m"}, copy_subtree(records, "b")});
    move_subtree(records, "b", "m");
    note_report(in_flight, "c");
    ReportMarks marks = note_report(in_flight, "m", true);
    if (made_on_the_host) {
      move_subtree(records, "c", "m");
      records["m"] = folder;
      records["m/x"] = file;
    } else {
      withdraw_report(in_flight, "m", marks);
    }
    settle_answer(in_flight, records, 1, true);
    auto left = made_on_the_host ? std::vector<std::string>{"b", "b/z", "m", "m/x"} : std::vector<std::string>{"b", "b/z"};
    EXPECT_EQ(recorded_paths(records), left);
  }
}

// As above, and the container then moves a folder of its own onto the move's destination (`mv c
// moved`), whose records it sets: the file the move carried there is still in the copy under the old
// name. Once the copy refuses the move it is agreed there, and decided again, beside what the
// container's move set at the destination.
TEST(InFlight, AMoveRefusedAfterAContainersMoveTookItsDestinationAgreesWhatItCarriedAtTheSource) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/x", file}, {"c", folder}, {"c/y", file}};
  add_request(in_flight, 1, {Request::rename, {"a", "moved"}, copy_subtree(records, "a")});
  move_subtree(records, "a", "moved");
  std::string landed = carry_report(in_flight, records, "a/g", true);
  note_report(in_flight, landed);
  records[landed] = file;
  note_report(in_flight, "c");
  note_report(in_flight, "moved", true);
  return_carried(in_flight, records, "moved", "moved", "c");
  move_subtree(records, "c", "moved");
  auto again = settle_answer(in_flight, records, 1, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"a", "a/g", "a/x", "moved", "moved/y"}));
  EXPECT_NE(std::find(again.begin(), again.end(), "a/g"), again.end());
}

// The host makes a folder and moves it on (`mkdir f; mv f moved`) as the container moves a folder
// of its own onto the first name (`mv c f`) before the copy takes either: the copy reports the
// container's move, which the host's move carries to `moved`, takes the host's folder as the one
// there and applies the host's move to it. The host's folder cleared from the records for the
// container's, the move answered applied leaves the container's folder agreed at `moved` with what
// it holds: the copy holds it there.
TEST(InFlight, AMoveThatCarriedAContainersMoveOntoItsSourceKeepsWhatItCarriedOnceApplied) {
  InFlight in_flight;
  AgreedRecords records{{"c", folder}, {"c/x", file}};
  add_request(in_flight, 1, {Request::write, {"f"}, {}, folder});
  records["f"] = folder;
  add_request(in_flight, 2, {Request::rename, {"f", "moved"}, copy_subtree(records, "f")});
  move_subtree(records, "f", "moved");
  ASSERT_EQ(carry_report(in_flight, records, "c", false), "c");
  std::string landed = carry_report(in_flight, records, "f", true);
  ASSERT_EQ(landed, "moved");
  note_report(in_flight, "c");
  note_report(in_flight, landed, true);
  erase_subtree(records, landed);
  EXPECT_EQ(return_carried(in_flight, records, landed, "f", "c"), std::vector<std::string>{});
  move_subtree(records, "c", landed);
  note_refused_moves(in_flight, records, landed, "f");
  settle_answer(in_flight, records, 1, false);
  settle_answer(in_flight, records, 2, false);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"moved", "moved/x"}));
}

// The host makes a folder with a file in it and moves it on (`mkdir a/c; save a/c/b; mv a/c f`) as
// the container makes and removes a folder of that name before the copy takes the host's requests:
// both reports were made before the host's writes made the folder anew in the copy, so the host's
// move takes the host's folder, not the one they told of. Refused, it leaves that folder and its
// file agreed at the source, where the copy holds them.
TEST(InFlight, AMoveRefusedAfterAReportedRemovalAtItsNewSourceAgreesWhatTheHostsWritesMadeThere) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}};
  add_request(in_flight, 1, {Request::write, {"a/c"}, {}, folder});
  records["a/c"] = folder;
  add_request(in_flight, 2, {Request::write, {"a/c/b"}, {}, file});
  records["a/c/b"] = file;
  add_request(in_flight, 3, {Request::rename, {"a/c", "f"}, copy_subtree(records, "a/c")});
  move_subtree(records, "a/c", "f");
  for (bool held : {true, false}) {
    std::string landed = carry_report(in_flight, records, "a/c", held);
    ASSERT_EQ(landed, "f");
    note_report(in_flight, landed);
  }
  erase_subtree(records, "f");  // the host's folder there is sent again
  settle_answer(in_flight, records, 1, false);
  settle_answer(in_flight, records, 2, false);
  settle_answer(in_flight, records, 3, true);
  EXPECT_EQ(recorded_paths(records), (std::vector<std::string>{"a", "a/c", "a/c/b"}));
}

// The host moves a folder (`mv a/c b`) as the container fills a folder of its own at the
// destination and puts work of its own in the source: its reports at the source stay there, as the
// copy holds a folder with entries at the destination. The container then empties the destination
// (`mv b d`) and the copy applies the host's move, taking that work along: its records at the source
// go, but where the host has sent a request there since, and the copy is asked for it at `b`.
TEST(InFlight, AMoveAppliedAfterReportsAtItsSourceItDidNotCarryAsksForThemAtItsDestination) {
  const EntryRecord hosts{EntryKind::file, 7, 2, {}};
  struct Case {
    const char* what;
    std::string reported;                 // the container's report below the source
    AgreedRecords written_back;           // the records it left at the source
    bool sent_again;                      // the host sent its own entry there after it
    std::vector<std::string> asked;       // where the copy is asked for what it moved along
    std::vector<std::string> left;        // the records left once the move is answered
  };
  const Case cases[] = {
      {"a file saved", "a/c/g.txt", {{"a/c/g.txt", file}}, false, {"b/g.txt"}, {"b", "b/x"}},
      {"a folder moved in, with a file", "a/c/m", {{"a/c/m", folder}, {"a/c/m/z", file}}, false, {"b/m", "b/m/z"}, {"b", "b/x"}},
      {"a file the host sends again", "a/c/g.txt", {{"a/c/g.txt", file}}, true, {"b/g.txt"}, {"a/c/g.txt", "b", "b/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    AgreedRecords records{{"a/c", folder}, {"a/c/x", file}};
    add_request(in_flight, 1, {Request::rename, {"a/c", "b"}, copy_subtree(records, "a/c")});
    move_subtree(records, "a/c", "b");
    ASSERT_EQ(carry_report(in_flight, records, "b/y", true), "b/y");
    ASSERT_EQ(carry_report(in_flight, records, c.reported, true), c.reported);
    note_report(in_flight, c.reported, c.written_back.size() > 1);
    for (const auto& entry : c.written_back) records.insert(entry);
    if (c.sent_again) {
      add_request(in_flight, 2, {Request::write, {c.reported}, copy_subtree(records, c.reported), hosts});
      records[c.reported] = hosts;
    }
    EXPECT_EQ(moved_with_source(in_flight, records, 1), c.asked);
    settle_answer(in_flight, records, 1, false);
    EXPECT_EQ(recorded_paths(records), c.left);
  }
}

// The host moves a folder (`mv a/c a/b`) as the container moves a folder out of it onto the move's
// destination (`mv a/c/a a/b`): the container's move comes through the host's, which then cannot but
// be refused. What that move took from its source is not in the copy there any more: nothing of it
// is agreed at the source, and a folder the host makes there next goes to the copy as new.
TEST(InFlight, AMoveRefusedAfterAContainersMoveOutOfItsSourceOntoItsDestinationAgreesNothingOfWhatThatMoveTook) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/c", folder}, {"a/c/a", folder}, {"a/c/a/x", file}, {"a/c/f", file}};
  add_request(in_flight, 1, {Request::rename, {"a/c", "a/b"}, copy_subtree(records, "a/c")});
  move_subtree(records, "a/c", "a/b");
  std::string from = carry_report(in_flight, records, "a/c/a", false);
  ASSERT_EQ(from, "a/b/a");
  ASSERT_EQ(carry_report(in_flight, records, "a/b", true), "a/b");
  note_report(in_flight, from);
  note_report(in_flight, "a/b", true);
  return_carried(in_flight, records, "a/b", "a/b", from);
  note_report(in_flight, "a/b", true);
  move_subtree(records, from, "a/b");
  note_refused_moves(in_flight, records, "a/b", "a/b");
  settle_answer(in_flight, records, 1, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"a", "a/b", "a/b/x", "a/c", "a/c/f"}));
}

// The host moves a folder onto a free name (`mv g f`) as the container moves something onto that
// very name: where the copy cannot but refuse the host's move (a folder holding entries, or a
// folder where the host moves a file), what the copy reports at the source next stays there;
// where the host's folder may still replace the container's empty one, it is carried along. A
// container's move onto the source instead (reported there, and carried to `f` by the host's move)
// is moved there by the host's move itself, which the copy applies: it carries the next report too.
TEST(InFlight, AReportAtTheSourceOfAMoveTheContainersMoveOntoItsNameRefusesStaysThere) {
  struct Case {
    const char* what;
    EntryRecord moved;             // what the host moves
    AgreedRecords at_destination;  // what the container's move put at `f`
    const char* move_reported_at;  // where the copy held what the container moved, as it reported it
    const char* reported_at;       // where the copy's next report at `g/y` lands
  };
  const Case cases[] = {
      {"a folder onto a folder holding a file", folder, {{"f", folder}, {"f/x", file}}, "f", "g/y"},
      {"a file onto a folder", file, {{"f", folder}}, "f", "g/y"},
      {"a folder onto an empty folder", folder, {{"f", folder}}, "f", "f/y"},
      {"a folder onto a file", folder, {{"f", file}}, "f", "f/y"},
      {"a folder holding a file onto the move's source", folder, {{"f", folder}, {"f/x", file}}, "g", "f/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    add_request(in_flight, 1, {Request::rename, {"g", "f"}, {{"g", c.moved}}});
    note_refused_moves(in_flight, c.at_destination, "f", c.move_reported_at);
    EXPECT_EQ(carry_report(in_flight, c.at_destination, "g/y", true), c.reported_at);
    EXPECT_EQ(after_renames(in_flight, "g/y"), c.reported_at);
  }
}

// The host moves a folder onto a new name (`mv a/c b`) as the container makes a folder of its own
// there and saves into both (`save b/g.txt; save a/c/g.txt`): the copy never replaces a folder
// holding an entry, so it refuses the host's move, and what it reports at the source next stays
// there instead of landing over the container's file of the same name. An entry the container
// took away from the destination again, its folder there alone, or that folder taken away whole
// (`mv b a/b`), leaves the move to carry it.
TEST(InFlight, AReportAtTheSourceOfAMoveWhoseDestinationTheContainerFilledStaysThere) {
  struct Report {
    std::string path;
    bool held;  // of an entry the copy holds there (made, moved there or changed), not taken away
  };
  struct Case {
    const char* what;
    std::vector<Report> at_destination;  // the container's reports there, in order
    const char* reported_at;             // where the copy's next report at `a/c/g.txt` lands
  };
  const Case cases[] = {
      {"a file in the container's folder", {{"b", true}, {"b/g.txt", true}}, "a/c/g.txt"},
      {"a folder in it, moved there", {{"b", true}, {"b/sub", true}}, "a/c/g.txt"},
      {"a file in it, changed", {{"b/g.txt", true}}, "a/c/g.txt"},
      {"the container's folder alone", {{"b", true}}, "b/g.txt"},
      {"a file in it, removed again", {{"b", true}, {"b/g.txt", true}, {"b/g.txt", false}}, "b/g.txt"},
      {"a folder in it, removed again with its file", {{"b/sub", true}, {"b/sub/x", true}, {"b/sub", false}}, "b/g.txt"},
      {"the container's folder moved away with a folder in it", {{"b", true}, {"b/sub", true}, {"b", false}}, "b/g.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    const AgreedRecords records;  // none at the destination before the container's reports
    add_request(in_flight, 1, {Request::rename, {"a/c", "b"}, {{"a/c", folder}}});
    for (const auto& report : c.at_destination)
      EXPECT_EQ(carry_report(in_flight, records, report.path, report.held), report.path);
    EXPECT_EQ(after_renames(in_flight, "a/c/g.txt"), c.reported_at);
    EXPECT_EQ(carry_report(in_flight, records, "a/c/g.txt", true), c.reported_at);
  }
}

// Both sides move an entry onto one name (`mv a/c b/moved`), and the container makes one anew at
// the old name: the copy reports what it moved at the destination itself, then the new one at the
// source, which the host's move would carry there, and which the copy refuses. Each report's record
// stands where the copy holds its entry: the moved one at the destination, the new one at the
// source. Of a folder, the copy's moved file inside it already tells that the host's move cannot
// land, and the new file's report stays at the source; of a file, it comes through the move and
// goes back with the refusal.
TEST(InFlight, AMoveRefusedAfterACarriedReportOverTheCopysOwnAtItsDestinationKeepsBoth) {
  const EntryRecord moved_file{EntryKind::file, 3, 1, {}}, new_file{EntryKind::file, 5, 2, {}};
  struct Case {
    const char* what;
    AgreedRecords before;
    std::string moved, made;  // the copy's reports: what it moved, at the destination; what it made anew
    const char* made_lands;   // where the second report lands while the host's move is on its way
  };
  const Case cases[] = {
      {"a folder", {{"a", folder}, {"a/c", folder}, {"a/c/x", moved_file}, {"b", folder}}, "b/moved/x", "a/c/x", "a/c/x"},
      {"a file", {{"a", folder}, {"a/c", moved_file}, {"b", folder}}, "b/moved", "a/c", "b/moved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    AgreedRecords records = c.before;
    add_request(in_flight, 1, {Request::rename, {"a/c", "b/moved"}, copy_subtree(records, "a/c")});
    move_subtree(records, "a/c", "b/moved");
    for (const auto& [reported, record, lands] :
         {std::tuple{c.moved, moved_file, c.moved}, std::tuple{c.made, new_file, std::string(c.made_lands)}}) {
      std::string landed = carry_report(in_flight, records, reported, true);
      ASSERT_EQ(landed, lands);
      note_report(in_flight, landed);
      records[landed] = record;
    }
    settle_answer(in_flight, records, 1, true);
    ASSERT_TRUE(records.contains(c.moved));
    EXPECT_TRUE(same_entry(records[c.moved], moved_file));
    ASSERT_TRUE(records.contains(c.made));
    EXPECT_TRUE(same_entry(records[c.made], new_file));
  }
}

// The host moves a folder onto a free name (`mv a/c b/a`) as the container saves a file there and
// makes a folder in the one the host moved (`mkdir -p a/c/b`): that report comes through the host's
// move, and writing it back makes a folder on the host where the container's file stood (the file
// put aside as a conflict copy). The copy refuses the move, as it holds its own file at the
// destination: the file is agreed there, not the folder made for the carried report, so that the
// host's folder goes to the copy in its place; the container's folder is agreed at the source.
TEST(InFlight, AMoveRefusedAfterACarriedReportsFolderTookTheCopysOwnFileAtItsDestinationAgreesTheFile) {
  const EntryRecord own_file{EntryKind::file, 5, 2, {}};
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/c", folder}, {"a/c/c", file}, {"b", folder}};
  add_request(in_flight, 1, {Request::rename, {"a/c", "b/a"}, copy_subtree(records, "a/c")});
  move_subtree(records, "a/c", "b/a");
  ASSERT_EQ(carry_report(in_flight, records, "b/a", true), "b/a");
  note_report(in_flight, "b/a");
  records["b/a"] = own_file;
  std::string landed = carry_report(in_flight, records, "a/c/b", true);
  ASSERT_EQ(landed, "b/a/b");
  note_report(in_flight, landed);
  // The file the host wrote back goes aside, with what was recorded below its name, for the folder.
  erase_subtree(records, "b/a");
  records["b/a"] = folder;
  records[landed] = folder;
  settle_answer(in_flight, records, 1, true);
  EXPECT_EQ(shown_records(records), (std::vector<std::string>{"a=d", "a/c=d", "a/c/b=d", "a/c/c=f3", "b=d", "b/a=f5"}));
}

// The host makes a folder (`mkdir b/a`) and moves it (`mv b/a b/b`) as the container saves a file
// at its name and then moves a folder onto the move's destination (`mv a b/b`): the file's report
// came through the host's move, and its record at the destination went as the host's folder there
// was cleared for the container's. The copy took the host's folder and refuses its move: the
// folder is agreed at its own name again.
TEST(InFlight, AMoveRefusedAfterItsCarriedReportsRecordWasClearedPutsBackWhatItMoved) {
  InFlight in_flight;
  AgreedRecords records{{"b", folder}};
  add_request(in_flight, 1, {Request::write, {"b/a"}, {}, folder});
  records["b/a"] = folder;
  add_request(in_flight, 2, {Request::rename, {"b/a", "b/b"}, copy_subtree(records, "b/a")});
  move_subtree(records, "b/a", "b/b");
  std::string landed = carry_report(in_flight, records, "b/a", true);
  ASSERT_EQ(landed, "b/b");
  note_report(in_flight, landed);
  records[landed] = file;
  settle_answer(in_flight, records, 1, false);
  ASSERT_EQ(carry_report(in_flight, records, "b/b", true), "b/b");
  note_report(in_flight, "b/b", true);
  erase_subtree(records, "b/b");
  return_carried(in_flight, records, "b/b", "b/b", "a");
  records["b/b"] = folder;
  records["b/b/x"] = file;
  settle_answer(in_flight, records, 2, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"b", "b/a", "b/b", "b/b/x"}));
}

// The host moves a folder (`mv a b/moved`) as the container moves a folder inside it, holding a
// file and an empty folder of the same name, onto that very name (`mv a/c b/moved`): the move's
// report came through the host's, which the copy refuses, as the container's folder holds the name.
// Nothing is agreed where the container's folder was, and its empty folder, now at the path its
// report was carried to, stays agreed there.
TEST(InFlight, AMoveRefusedAfterAContainersMoveOfWhatItCarriedKeepsWhatThatMovePutAtItsPath) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/y", file}, {"a/c", folder}, {"a/c/x", file}, {"a/c/c", folder}, {"b", folder}};
  add_request(in_flight, 1, {Request::rename, {"a", "b/moved"}, copy_subtree(records, "a")});
  move_subtree(records, "a", "b/moved");
  std::string from = carry_report(in_flight, records, "a/c", false);
  ASSERT_EQ(from, "b/moved/c");
  ASSERT_EQ(carry_report(in_flight, records, "b/moved", true), "b/moved");
  note_report(in_flight, from);
  note_report(in_flight, "b/moved", true);
  EXPECT_EQ(return_carried(in_flight, records, "b/moved", "b/moved", from), std::vector<std::string>{});
  move_subtree(records, from, "b/moved");
  note_refused_moves(in_flight, records, "b/moved", "b/moved");
  settle_answer(in_flight, records, 1, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"a", "a/y", "b", "b/moved", "b/moved/c", "b/moved/x"}));
}

// The host makes a folder (`mkdir b/a`) as the container saves a file at that name, then moves the
// folder (`mv b/a b/b`): the file's report set the record its move was based on. The copy keeps the
// container's file, refusing the folder and then the move: the file is agreed at its name again.
TEST(InFlight, AMoveRefusedAfterTheRefusedWriteBeforeItKeepsTheReportItWasBasedOn) {
  InFlight in_flight;
  AgreedRecords records{{"b", folder}};
  add_request(in_flight, 1, {Request::write, {"b/a"}, {}, folder});
  records["b/a"] = folder;
  ASSERT_EQ(carry_report(in_flight, records, "b/a", true), "b/a");
  note_report(in_flight, "b/a");
  records["b/a"] = file;
  add_request(in_flight, 2, {Request::rename, {"b/a", "b/b"}, copy_subtree(records, "b/a")});
  move_subtree(records, "b/a", "b/b");
  settle_answer(in_flight, records, 1, true);
  settle_answer(in_flight, records, 2, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"b", "b/a"}));
  EXPECT_EQ(records["b/a"].kind, EntryKind::file);
}

// The host moves a folder onto the name where the container made a folder of its own with a file in
// it (`mv a b`), saves a file into the moved folder and moves it out again (`save b/f; mv b/f a`):
// the copy refuses the first move, makes the file in its own folder, and refuses the second move
// over the folder still at `a`. The file's record at `b/f` was its write's own, not based on the
// first move landing: the copy holds it there, and it stays agreed there.
TEST(InFlight, AMoveRefusedAfterAWriteLandedAtItsSourceInAFolderARefusedMoveNamedKeepsTheWrite) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}};
  add_request(in_flight, 1, {Request::rename, {"a", "b"}, copy_subtree(records, "a")});
  move_subtree(records, "a", "b");
  add_request(in_flight, 2, {Request::write, {"b/f"}, {}, file});
  records["b/f"] = file;
  add_request(in_flight, 3, {Request::rename, {"b/f", "a"}, copy_subtree(records, "b/f")});
  move_subtree(records, "b/f", "a");
  for (const char* made : {"b", "b/a"}) {
    ASSERT_EQ(carry_report(in_flight, records, made, true), made);
    note_report(in_flight, made);
  }
  records["b/a"] = file;
  settle_answer(in_flight, records, 1, true);
  settle_answer(in_flight, records, 2, false);
  settle_answer(in_flight, records, 3, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"a", "b", "b/a", "b/f"}));
  EXPECT_EQ(records["a"].kind, EntryKind::directory);
}

// The host makes a folder with a file in it and moves it (`save a/b; mv a b`) as the container
// makes the folder too and one of its own at the new name (`mkdir a; mkdir b; save b/x`): the copy
// refuses the folder it made itself, takes the file, and refuses the move. The file's record was
// its write's own, not based on the folder's landing: the copy holds it at `a/b`, agreed there.
TEST(InFlight, AMoveRefusedAfterTheRefusedFolderItsWriteWentIntoKeepsTheWrite) {
  InFlight in_flight;
  AgreedRecords records;
  add_request(in_flight, 1, {Request::write, {"a"}, {}, folder});
  records["a"] = folder;
  add_request(in_flight, 2, {Request::write, {"a/b"}, {}, file});
  records["a/b"] = file;
  ASSERT_EQ(carry_report(in_flight, records, "a", true), "a");
  note_report(in_flight, "a");
  add_request(in_flight, 3, {Request::rename, {"a", "b"}, copy_subtree(records, "a")});
  move_subtree(records, "a", "b");
  for (const char* made : {"b", "b/x"}) {
    ASSERT_EQ(carry_report(in_flight, records, made, true), made);
    note_report(in_flight, made);
    records[made] = std::string(made) == "b" ? folder : file;
  }
  settle_answer(in_flight, records, 1, true);
  settle_answer(in_flight, records, 2, false);
  settle_answer(in_flight, records, 3, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"a", "a/b", "b", "b/x"}));
}

// The host moves a folder onto an empty one the container made (`mv c/b a`), as the container
// removes both (`rm -rf c/b a`): the removal of the source comes through the move, the removal at
// the destination is reported there itself. The copy refuses the move: it holds neither, so nothing
// is agreed at either name, and the host's folder at the destination goes to the copy as new.
TEST(InFlight, AMoveRefusedAfterTheContainerRemovedBothItsNamesAgreesNeither) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"c", folder}, {"c/b", folder}, {"c/b/x", file}};
  auto before = copy_subtree(records, "c/b");
  for (auto& record : copy_subtree(records, "a")) before.push_back(record);
  add_request(in_flight, 1, {Request::rename, {"c/b", "a"}, before});
  move_subtree(records, "c/b", "a");
  for (const char* removed : {"c/b", "a"}) {
    std::string landed = carry_report(in_flight, records, removed, false);
    ASSERT_EQ(landed, "a");
    note_report(in_flight, landed);
    erase_subtree(records, landed);
  }
  settle_answer(in_flight, records, 1, true);
  std::vector<std::string> agreed = recorded_paths(records);
  EXPECT_EQ(agreed, (std::vector<std::string>{"c"}));
}

// The host moves a folder and makes a new one at the old name (`mv a f; mkdir a`) before either is
// answered: the copy refuses the move and takes the new folder. The refusal put back the records of
// what the copy still holds below `a`, which the new folder's answer does not decide, so the retry
// the refusal asked for still comes; a failure after it waits the shortest delay again.
TEST(InFlight, ARetryStillDueOutlivesALaterSuccessAtItsPath) {
  InFlight in_flight;
  AgreedRecords records{{"f", folder}, {"f/x", file}, {"a", folder}};
  add_request(in_flight, 1, {Request::rename, {"a", "f"}, {{"a", folder}, {"a/x", file}}});
  add_request(in_flight, 2, {Request::write, {"a"}, {}, folder});
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  settle_answer(in_flight, records, 1, true);
  retry_later(in_flight, "a", start);
  ASSERT_TRUE(records.contains("a/x"));
  settle_answer(in_flight, records, 2, false);
  auto due = take_due_retries(in_flight, start + std::chrono::minutes(1));
  EXPECT_NE(std::find(due.begin(), due.end(), "a"), due.end());
  const auto later = start + std::chrono::minutes(2);
  retry_later(in_flight, "a", later);
  EXPECT_EQ(next_retry_ms(in_flight, later), 101);
}

// A container's report meets the requests on their way in the order the agent applies them, at
// the path each finds it at: a Rename carries it along, and a removal sent before that Rename takes
// it all the same.
TEST(InFlight, AReportMeetsTheRequestsOnTheirWayInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<Request> requests;
    std::string reported;
    OnTheWay wanted;
  };
  const Case cases[] = {
      {"a removal of its folder, then a move of the folder above",
       {{Request::remove, {"a/b"}, {{"a/b", folder}}}, {Request::rename, {"a", "c"}, {{"a", folder}}}}, "a/b/n", OnTheWay::removal},
      {"a move of its folder, then a removal at the new name",
       {{Request::rename, {"a", "c"}, {{"a", folder}}}, {Request::remove, {"c/b"}, {{"c/b", folder}}}}, "a/b/n", OnTheWay::removal},
      {"a move of its folder, then a removal of what is made anew at the old name",
       {{Request::rename, {"a", "c"}, {{"a", folder}}}, {Request::remove, {"a"}, {{"a", folder}}}}, "a/n", OnTheWay::nothing},
      {"a write of it, then a move of its folder",
       {{Request::write, {"a/n"}, {}, file}, {Request::rename, {"a", "c"}, {{"a", folder}}}}, "a/n", OnTheWay::write},
      {"a move of its folder, then a move onto where it went",
       {{Request::rename, {"a", "c"}, {{"a", folder}}}, {Request::rename, {"b", "c/n"}, {{"b", file}}}}, "a/n", OnTheWay::write},
      {"a move of it", {{Request::rename, {"a", "c"}, {{"a", folder}}}}, "a", OnTheWay::nothing},
      {"a move onto it", {{Request::rename, {"b", "a"}, {{"b", folder}}}}, "a", OnTheWay::write},
  };
  for (const auto& c : cases) {
    InFlight in_flight;
    std::uint64_t id = 1;
    for (const auto& request : c.requests) add_request(in_flight, id++, request);
    EXPECT_EQ(on_the_way(in_flight, c.reported, true), c.wanted) << c.what;
  }
}

// The host saves a file into a folder, then moves the folder, and moves another file onto the
// folder's old name: the save lands under the folder's new name, and each request's own paths
// count as they were sent.
TEST(InFlight, ARequestTouchesWhereItLandsOnceTheMovesSentAfterItAreApplied) {
  InFlight in_flight;
  add_request(in_flight, 1, {Request::write, {"a/n.txt"}, {}, file});
  add_request(in_flight, 2, {Request::rename, {"a", "c"}, {{"a", folder}}});
  add_request(in_flight, 3, {Request::rename, {"f", "a"}, {{"f", file}}});
  add_request(in_flight, 4, {Request::fetch, {"g"}});
  auto touched = touched_on_the_way(in_flight);
  EXPECT_EQ(std::vector<std::string>(touched.begin(), touched.end()),
            (std::vector<std::string>{"a", "a/n.txt", "c", "c/n.txt", "f"}));
}

// The host saves a file into a folder and moves the folder before the copy refuses the save (the
// container is writing there): the move took the save's record along, but the copy holds another
// file there, so nothing stays agreed where the move put it, as nothing does at the save's path.
TEST(InFlight, AWriteRefusedAfterALaterMoveTookItsRecordLeavesNothingAgreedWhereItWent) {
  for (bool replaced : {false, true}) {
    const EntryRecord saved{EntryKind::file, 9, 2, {}};
    InFlight in_flight;
    AgreedRecords records{{"a", folder}, {"a/b", folder}, {"a/b/f", saved}};
    std::vector<std::pair<std::string, EntryRecord>> before;
    if (replaced) before.emplace_back("a/b/f", file);
    add_request(in_flight, 1, {Request::write, {"a/b/f"}, before, saved});
    add_request(in_flight, 2, {Request::rename, {"a", "c"}, copy_subtree(records, "a")});
    move_subtree(records, "a", "c");
    EXPECT_EQ(landed_after(in_flight, 1, "a/b/f"), "c/b/f");
    settle_answer(in_flight, records, 1, true);
    EXPECT_FALSE(records.contains("c/b/f")) << (replaced ? "a file agreed before" : "a new file");
    EXPECT_TRUE(records.contains("c/b"));
  }
}

// What the host's requests sent after a write do to where it lands, in the order the copy applies
// them: a removal or a move meets the write's entry where it lies at that moment, so a removal of a
// name sent before a move onto that name takes what stood there, not what the move brings.
TEST(InFlight, AWriteIsTakenOnlyByTheLaterRequestsThatMeetItOnItsWay) {
  struct Case {
    const char* what;
    std::vector<Request> later;  // sent after the host's write of `a/n`
    std::string path;            // where the write put its entry, or a folder above it
    bool taken;
  };
  const Case cases[] = {
      {"a removal of its folder", {{Request::remove, {"a"}, {{"a", folder}}}}, "a/n", true},
      {"a removal elsewhere", {{Request::remove, {"b"}, {{"b", file}}}}, "a/n", false},
      {"a move of its folder, at the old name", {{Request::rename, {"a", "c"}, {{"a", folder}}}}, "a/n", true},
      {"a move of its folder, where it lands", {{Request::rename, {"a", "c"}, {{"a", folder}}}}, "c/n", false},
      {"a removal of the new name, then the move onto it",
       {{Request::remove, {"c"}, {{"c", file}}}, {Request::rename, {"a", "c"}, {{"a", folder}}}}, "c/n", false},
      {"a removal of the new name, then the move onto it, at the folder",
       {{Request::remove, {"c"}, {{"c", file}}}, {Request::rename, {"a", "c"}, {{"a", folder}}}}, "c", false},
      {"the move, then a removal of the new name",
       {{Request::rename, {"a", "c"}, {{"a", folder}}}, {Request::remove, {"c"}, {{"c", folder}}}}, "c/n", true},
  };
  for (const auto& c : cases) {
    InFlight in_flight;
    add_request(in_flight, 1, {Request::write, {"a/n"}, {}, file});
    std::uint64_t id = 2;
    for (const auto& request : c.later) add_request(in_flight, id++, request);
    EXPECT_EQ(taken_after(in_flight, in_flight.requests.at(1), c.path), c.taken) << c.what;
  }
}

// The host saves a file into a folder, or removes one there, and then moves the folder above
// (`save a/c/n` or `rm a/c/x`, then `mv a b`): a container's move of the folder, carried to the new
// name (`b/c`), meets the save there, which the host's move takes along in the copy wherever it
// made its folder; the removal acts where the copy held the file before the move, and does not.
TEST(InFlight, AHostWriteMeetsAMoveAtTheNameAHostMoveSentAfterItTakesItTo) {
  InFlight in_flight;
  add_request(in_flight, 1, {Request::write, {"a/c/n"}, {}, file});
  add_request(in_flight, 2, {Request::remove, {"a/c/x"}, {{"a/c/x", file}}});
  add_request(in_flight, 3, {Request::rename, {"a", "b"}, {{"a", folder}, {"a/c", folder}}});
  auto met = requests_at_or_below(in_flight, "b/c");
  std::vector<Request::Kind> kinds;
  for (const Request* request : met) kinds.push_back(request->kind);
  ASSERT_EQ(kinds, (std::vector<Request::Kind>{Request::write}));
  EXPECT_EQ(landed_path(in_flight, *met[0]), "b/c/n");
  EXPECT_EQ(requests_at_or_below(in_flight, "a/c").size(), 2u);
}

// The host saves a file, or makes a folder, at a name where the container has just moved a folder
// of its own (`mv b a/b`): the copy refuses the host's write, and the move's report set the records
// of what the copy now holds at and below the name. A write sets the record at its own path only,
// so its refusal leaves what the move brought below it recorded, for the host to keep or bring
// back; forgotten, the copy's files there would be neither removed nor asked for.
TEST(InFlight, AWriteRefusedUnderAContainersMoveLeavesWhatTheMoveBroughtBelowIt) {
  for (const EntryRecord& written : {file, folder}) {
    InFlight in_flight;
    AgreedRecords records{{"a", folder}};
    add_request(in_flight, 1, {Request::write, {"a/b"}, {}, written});
    records["a/b"] = written;
    note_report(in_flight, "a/b");
    records["a/b"] = folder;
    records["a/b/c"] = file;
    records["a/b/d"] = folder;
    records["a/b/d/e"] = file;
    auto again = settle_answer(in_flight, records, 1, true);
    std::vector<std::string> held = recorded_paths(records);
    EXPECT_EQ(held, (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/d", "a/b/d/e"}))
        << (written.kind == EntryKind::file ? "a file written" : "a folder made");
    EXPECT_NE(std::find(again.begin(), again.end(), "a/b"), again.end());
  }
}

// The host removes a folder (`rm -rf a`) as the container moves a folder into it (`mv b a/f`): the
// move's report set the records of what it brought, at and below its destination, and the
// removal, applied after the move in the copy, took all of it. None of it stays recorded, so that
// the host, which keeps the folder the move made, sends it whole.
TEST(InFlight, ARemovalAnsweredAfterAMoveIntoItLeavesNothingOfWhatTheMoveBrought) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/c", file}};
  add_request(in_flight, 1, {Request::remove, {"a"}, copy_subtree(records, "a")});
  records = {{"b", folder}, {"b/x", file}, {"b/y", folder}};
  note_report(in_flight, "a/f");
  move_subtree(records, "b", "a/f");
  auto again = settle_answer(in_flight, records, 1, false);
  std::vector<std::string> held = recorded_paths(records);
  EXPECT_EQ(held, std::vector<std::string>{});
  EXPECT_NE(std::find(again.begin(), again.end(), "a/f"), again.end());
}

// The host moves a folder to a name (`mv b a/moved`) where the container moves a folder of its own
// (`mv a/f a/moved`): the copy refuses the host's move, and the container's move set the records at
// and below the name. The refusal puts back what the host's move took from its source, and leaves
// what the container's move brought recorded where the copy holds it.
TEST(InFlight, AMoveRefusedUnderAContainersMoveOntoItsDestinationLeavesWhatThatMoveBrought) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"b", folder}, {"b/x", file}};
  add_request(in_flight, 1, {Request::rename, {"b", "a/moved"}, copy_subtree(records, "b")});
  move_subtree(records, "b", "a/moved");
  note_report(in_flight, "a/f");
  note_report(in_flight, "a/moved", true);
  records.erase("a/moved/x");
  records["a/moved/a"] = file;
  records["a/moved/g"] = folder;
  settle_answer(in_flight, records, 1, true);
  std::vector<std::string> held = recorded_paths(records);
  EXPECT_EQ(held, (std::vector<std::string>{"a", "a/moved", "a/moved/a", "a/moved/g", "b", "b/x"}));
}

// The host removes a file or a folder (`rm f`, `rm -rf a`) as the container saves a file there: the
// copy reports the container's file, which the host takes back counting on the removal emptying
// the copy, to send it again after it. Refused, the removal leaves the file in the copy, where it is
// agreed; applied, it took the file, and nothing is agreed there. Nor is it where the copy reported
// the folder above gone since (the removal cut short after it took that folder). A host move of a
// folder above sent after the removal carries the file along: refused, the removal leaves the
// container's file at the move's new name, not the agreed one the removal took from the records.
TEST(InFlight, AContainersFileTakenBackAcrossAHostRemovalIsAgreedWhereTheRemovalLeavesIt) {
  struct Case {
    const char* what;
    std::string removed, saved;
    AgreedRecords before;
    std::string gone_since = {};  // a folder above the file the copy reported removed next
    // The host's move of a folder above sent after the removal, which carries the file in the copy.
    std::string moved_from = {}, moved_to = {};
  };
  const Case cases[] = {
      {"a file saved anew", "f", "f", {{"f", file}}},
      {"a file saved into the folder", "a", "a/n", {{"a", folder}, {"a/x", file}}},
      {"a file saved into a folder reported gone next", "a", "a/c/n", {{"a", folder}, {"a/c", folder}}, "a/c"},
      {"an agreed file saved again, then the folder above moved", "a/c", "a/c/g",
       {{"a", folder}, {"a/c", folder}, {"a/c/g", file}}, "", "a", "b"},
  };
  const EntryRecord saved{EntryKind::file, 9, 2, {}};
  for (const auto& c : cases) {
    for (bool refused : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (refused ? ", the removal refused" : ", the removal applied"));
      InFlight in_flight;
      AgreedRecords records = c.before;
      add_request(in_flight, 1, {Request::remove, {c.removed}, copy_subtree(records, c.removed)});
      erase_subtree(records, c.removed);
      std::string landed = c.saved;
      if (!c.moved_from.empty()) {
        add_request(in_flight, 2, {Request::rename, {c.moved_from, c.moved_to}, copy_subtree(records, c.moved_from)});
        move_subtree(records, c.moved_from, c.moved_to);
        landed = c.moved_to + c.saved.substr(c.moved_from.size());
      }
      ASSERT_EQ(carry_report(in_flight, records, c.saved, true), landed);
      note_report(in_flight, landed);
      note_taken_by_removal(in_flight, c.saved, saved);
      if (!c.gone_since.empty()) {
        ASSERT_EQ(carry_report(in_flight, records, c.gone_since, false), c.gone_since);
        note_report(in_flight, c.gone_since);
        erase_subtree(records, c.gone_since);
      }
      settle_answer(in_flight, records, 1, refused);
      const bool left = refused && c.gone_since.empty();
      ASSERT_EQ(records.contains(landed), left);
      if (left) {
        EXPECT_TRUE(same_entry(records[landed], saved));
      }
      if (landed != c.saved) {
        EXPECT_FALSE(records.contains(c.saved));
      }
    }
  }
}

// The host removes a file, its folder and the folder above one by one (`rm -rf a` as the mirror
// reads it: a/c/a, then a/c, then a) as the container saves that file anew: the file, reported
// across all three removals, is taken back counting on the first. The copy answers each in turn;
// the first it applies takes the file, and a refusal after it does not bring the file back.
TEST(InFlight, AContainersFileTakenBackAcrossHostRemovalsInTurnIsAgreedOnlyWhereNoneOfThemTookIt) {
  const EntryRecord saved{EntryKind::file, 9, 2, {}};
  const std::string removed[] = {"a/c/a", "a/c", "a"};
  for (int answers = 0; answers < 8; ++answers) {
    bool refused[3] = {(answers & 1) != 0, (answers & 2) != 0, (answers & 4) != 0};
    std::string shown;
    for (bool r : refused) shown += r ? " refused" : " applied";
    SCOPED_TRACE("the removals" + shown);
    InFlight in_flight;
    AgreedRecords records{{"a", folder}, {"a/c", folder}, {"a/c/a", file}};
    for (std::uint64_t id = 1; id <= 3; ++id) {
      add_request(in_flight, id, {Request::remove, {removed[id - 1]}, copy_subtree(records, removed[id - 1])});
      erase_subtree(records, removed[id - 1]);
    }
    ASSERT_EQ(carry_report(in_flight, records, "a/c/a", true), "a/c/a");
    note_report(in_flight, "a/c/a");
    note_taken_by_removal(in_flight, "a/c/a", saved);
    for (std::uint64_t id = 1; id <= 3; ++id) settle_answer(in_flight, records, id, refused[id - 1]);
    const bool kept = refused[0] && refused[1] && refused[2];
    ASSERT_EQ(records.contains("a/c/a"), kept);
    if (kept) {
      EXPECT_TRUE(same_entry(records.at("a/c/a"), saved));
    }
  }
}

// The host removes a file or a folder as the container moves the folder holding it, or a folder
// below it, elsewhere, and the copy reports the move before it applies the removal: the removal
// finds at the old name only what the container made there since. A container's file reported
// there next is new to it, though the removal was based on a file there or noted one reported there
// before the move: it takes nothing agreed there, and refused, it puts back nothing of what the move
// took, only what it was based on elsewhere. A removal sent after the host's own move of the folder
// meets the file where that move put it, as the container's same move did.
TEST(InFlight, ARemovalCrossedByAContainersMoveOfWhatItTakesIsBasedOnNothingAtTheOldName) {
  struct Case {
    const char* what;
    std::vector<Request> requests;  // the removal last
    std::string noted;              // a container's file reported below the removal before the move
    std::string moved;              // the container's move's source
    std::string reported;           // the container's new file reported after the move
    std::optional<EntryRecord> taken;  // what the removal is based on there
    std::optional<std::vector<std::string>> put_back;  // the records the removal's refusal puts back
  };
  const EntryRecord saved{EntryKind::file, 9, 2, {}};
  const Case cases[] = {
      {"a file in the moved folder, reported as the host's save of it before the move",
       {{Request::remove, {"a/c/g"}, {{"a/c/g", file}}}}, "a/c/g", "a", "a/c/g", std::nullopt, std::vector<std::string>{}},
      {"a file in a folder moved out of the removed one",
       {{Request::remove, {"x"}, {{"x", folder}, {"x/a", folder}, {"x/a/f", file}, {"x/a/k", file}, {"x/k", file}}}}, "",
       "x/a", "x/a/f", std::nullopt, std::vector<std::string>{"x", "x/k"}},
      {"a file removed after the host made the same move",
       {{Request::rename, {"a", "b"}, {{"a", folder}, {"a/x", file}}}, {Request::remove, {"b/x"}, {{"b/x", file}}}}, "",
       "a", "b/x", file, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    AgreedRecords records;
    std::uint64_t id = 0;
    for (const auto& request : c.requests) add_request(in_flight, ++id, request);
    if (!c.noted.empty()) {
      note_report(in_flight, c.noted);
      note_taken_by_removal(in_flight, c.noted, saved);
    }
    note_report(in_flight, c.moved);
    forget_moved_from_removals(in_flight, c.moved);
    note_report(in_flight, c.reported);
    auto taken = removed_record(in_flight, c.reported, true);
    EXPECT_EQ(taken.has_value(), c.taken.has_value());
    if (taken && c.taken) {
      EXPECT_TRUE(same_entry(*taken, *c.taken));
    }
    if (!c.put_back) continue;
    settle_answer(in_flight, records, id, true);
    EXPECT_EQ(recorded_paths(records), *c.put_back);
  }
}

// What the copy may hold below a folder that the host's removals and moves on their way took from
// the records: the records they took, at the moves' sources only, and a container's file put back
// on the host below a removal on its way. A container's move of that folder carries all of it to
// the new name.
TEST(InFlight, WhatTheRequestsOnTheirWayTookBelowAFolderHoldsTheMovesSourcesAndWhatARemovalTakes) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/c", folder}, {"a/c/b", file}, {"a/c/g", file}, {"f", file}, {"h", file}};
  add_request(in_flight, 1, {Request::rename, {"a/c/g", "f"}, {{"a/c/g", file}, {"f", file}}});
  add_request(in_flight, 2, {Request::rename, {"h", "a/c/h"}, {{"h", file}}});
  add_request(in_flight, 3, {Request::remove, {"a"}, {{"a", folder}, {"a/c", folder}, {"a/c/b", file}}});
  note_taken_by_removal(in_flight, "a/c/new", file);
  auto taken = taken_on_the_way(in_flight, "a/c");
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  EXPECT_EQ(taken, (std::vector<std::string>{"a/c", "a/c/b", "a/c/g", "a/c/new"}));
}

// The host moves a folder (`mv a/c b`), its move read only once the container's folder made at
// that name was written back into the moved one: the move's records at its destination replace the
// container's entries there, which the copy holds, and which make it refuse the move. What the copy
// may hold below `b` takes them in, so that a container's move of that folder finds them.
TEST(InFlight, WhatTheRequestsOnTheirWayTookBelowAFolderHoldsWhatTheContainerKeepsInAMovesDestination) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/c", folder}, {"a/c/b", file}, {"b", folder}, {"b/a", file}};
  Request move{Request::rename, {"a/c", "b"}, copy_subtree(records, "a/c")};
  for (auto& record : copy_subtree(records, "b")) {
    if (record.first != "b") move.held_below.insert(record.first);
    move.before.push_back(std::move(record));
  }
  add_request(in_flight, 1, std::move(move));
  move_subtree(records, "a/c", "b");
  EXPECT_EQ(taken_on_the_way(in_flight, "b"), (std::vector<std::string>{"b/a"}));
}

// The host moves a file out of a folder, then the folder above, then removes it (`mv a/c/b a/f;
// mv a b/f; rm -rf b/f`): what the copy may hold below `b/f` takes in the file the first move took
// from the records, where the second carries it should the copy refuse the first.
TEST(InFlight, WhatTheRequestsOnTheirWayTookBelowAFolderFollowsTheHostsLaterMoves) {
  InFlight in_flight;
  AgreedRecords records{{"a", folder}, {"a/c", folder}, {"a/c/b", file}, {"b", folder}};
  add_request(in_flight, 1, {Request::rename, {"a/c/b", "a/f"}, copy_subtree(records, "a/c/b")});
  move_subtree(records, "a/c/b", "a/f");
  add_request(in_flight, 2, {Request::rename, {"a", "b/f"}, copy_subtree(records, "a")});
  move_subtree(records, "a", "b/f");
  add_request(in_flight, 3, {Request::remove, {"b/f"}, copy_subtree(records, "b/f")});
  erase_subtree(records, "b/f");
  auto taken = taken_on_the_way(in_flight, "b/f");
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  EXPECT_EQ(taken, (std::vector<std::string>{"b/f", "b/f/c", "b/f/c/b", "b/f/f"}));
}

// The host replaces its file `a` by a folder and fills it (`rm a; mkdir -p a/a; save a/f; save
// a/g; rm a/g; mv h a/h`, then `save k; mv k a/k`): what the copy holds below `a` once the requests
// are applied is what the writes sent after the removal land there and no later removal or move
// takes, where the moves sent after them carry them; the folder itself, and a write the removal
// met first, are not.
TEST(InFlight, TheHostsWritesSentAfterARemovalLandBelowItsPathWhereNothingLaterTakesThem) {
  InFlight in_flight;
  add_request(in_flight, 1, {Request::write, {"a/old"}, {}, file});
  add_request(in_flight, 2, {Request::remove, {"a"}, {{"a", file}}});
  add_request(in_flight, 3, {Request::write, {"a"}, {}, folder});
  add_request(in_flight, 4, {Request::write, {"a/a"}, {}, folder});
  add_request(in_flight, 5, {Request::write, {"a/f"}, {}, file});
  add_request(in_flight, 6, {Request::write, {"a/g"}, {}, file});
  add_request(in_flight, 7, {Request::remove, {"a/g"}, {{"a/g", file}}});
  add_request(in_flight, 8, {Request::write, {"k"}, {}, file});
  add_request(in_flight, 9, {Request::rename, {"k", "a/k"}, {{"k", file}}});
  auto landing = writes_landing_below(in_flight, "a");
  std::sort(landing.begin(), landing.end());
  EXPECT_EQ(landing, (std::vector<std::string>{"a/a", "a/f", "a/k"}));
}

// The copy answers a question of the mirror's (a fetch) before the requests sent after it, and a
// host move among them carries the answer to its new name: that is where the question asks, as a
// container's move of the folder met there finds it. A move sent before the question, or one the
// copy refuses, carries nothing.
TEST(InFlight, AQuestionOnItsWayAsksWhereTheHostsMovesSentAfterItCarryItsAnswer) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, Request>> requests;
    std::string folder;
    std::vector<std::string> asked;
  };
  Request question{Request::fetch, {"a/b/b/c"}};
  Request move{Request::rename, {"a/b", "a/moved"}, {{"a/b", folder}}};
  Request refused_move = move;
  refused_move.refused = true;
  const Case cases[] = {
      {"a move sent after it", {{1, question}, {2, move}}, "a/moved/b", {"a/moved/b/c"}},
      {"a move sent after it, at the old name", {{1, question}, {2, move}}, "a/b/b", {}},
      {"a move sent before it", {{1, move}, {2, question}}, "a/b/b", {"a/b/b/c"}},
      {"a move the copy refuses", {{1, question}, {2, refused_move}}, "a/b/b", {"a/b/b/c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    for (const auto& [id, request] : c.requests) add_request(in_flight, id, request);
    EXPECT_EQ(asked_at_or_below(in_flight, c.folder), c.asked);
  }
}

// The copy applies the host's requests in order and reports its own changes as it meets them: a
// report read before the answers to the host's writes of a file tells of what the copy held before
// them, and so does one read once the host's removal of it, or of its folder, is on its way after
// them. Anything else on its way there, or a write after the removal, leaves it untold.
TEST(InFlight, WhatTheCopyHeldBeforeTheHostsWritesStandsThroughTheRemovalsSentAfterThem) {
  const EntryRecord agreed{EntryKind::file, 12, 1, {}}, hosts{EntryKind::file, 10, 2, {}}, again{EntryKind::file, 11, 3, {}};
  struct Case {
    const char* what;
    std::vector<Request> requests;
    std::optional<EntryRecord> recorded;  // what the records hold at the path once they were sent
    std::optional<std::optional<EntryRecord>> held;
  };
  Request write{Request::write, {"d/g.txt"}, {{"d/g.txt", agreed}}, hosts};
  Request new_file{Request::write, {"d/g.txt"}, {}, hosts};
  Request written_again{Request::write, {"d/g.txt"}, {{"d/g.txt", hosts}}, again};
  Request removal{Request::remove, {"d/g.txt"}, {{"d/g.txt", hosts}}};
  Request folder_removal{Request::remove, {"d"}, {{"d", folder}, {"d/g.txt", hosts}}};
  Request agreed_removal{Request::remove, {"d/g.txt"}, {{"d/g.txt", agreed}}};
  const Case cases[] = {
      {"a write", {write}, hosts, agreed},
      {"two writes in turn", {write, written_again}, again, agreed},
      {"a write, then the removal of the file", {write, removal}, std::nullopt, agreed},
      {"a write, then the removal of its folder", {write, folder_removal}, std::nullopt, agreed},
      {"a new file, then its removal", {new_file, removal}, std::nullopt, std::optional<EntryRecord>()},
      {"a write, its removal, then a write again", {write, removal, new_file}, hosts, std::nullopt},
      {"a removal, then a write", {agreed_removal, new_file}, hosts, std::nullopt},
      {"a write, then a removal of another record than it sent", {write, agreed_removal}, std::nullopt, std::nullopt},
  };
  auto told = [](const std::optional<std::optional<EntryRecord>>& held) -> std::string {
    if (!held) return "untold";
    return *held ? "a file of " + std::to_string((*held)->size) + " bytes" : "nothing";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    std::uint64_t id = 0;
    for (const auto& request : c.requests) add_request(in_flight, ++id, request);
    auto held = held_before_writes(in_flight, "d/g.txt", c.recorded);
    EXPECT_EQ(told(held), told(c.held));
  }
}

// The host moves a file out of a folder (`mv a/c/g a/b`), then the folder itself (`mv a/c b/b`).
// The copy refuses the first move (the container made a folder at `a/b`) and takes the second: the
// file it still holds went along with the folder, so that is where its record goes back, and the
// host's entries are decided on it. A later write at that name, or the second move refused in turn,
// leaves it where each puts it.
TEST(InFlight, AMoveRefusedBeforeALaterMoveOfTheFolderAboveAgreesTheFileWhereThatMoveTookIt) {
  for (bool later_write : {false, true}) {
    SCOPED_TRACE(later_write ? "a host write after the second move" : "the second move alone");
    InFlight in_flight;
    AgreedRecords records{{"a", folder}, {"a/c", folder}, {"a/c/g", file}, {"a/c/h", file}, {"b", folder}};
    add_request(in_flight, 1, {Request::rename, {"a/c/g", "a/b"}, {{"a/c/g", file}}});
    move_subtree(records, "a/c/g", "a/b");
    add_request(in_flight, 2, {Request::rename, {"a/c", "b/b"}, copy_subtree(records, "a/c")});
    move_subtree(records, "a/c", "b/b");
    const EntryRecord written{EntryKind::file, 9, 2, {}};
    if (later_write) {
      add_request(in_flight, 3, {Request::write, {"b/b/g"}, {}, written});
      records["b/b/g"] = written;
    }
    note_report(in_flight, "a/b");
    records["a/b"] = folder;
    auto again = settle_answer(in_flight, records, 1, true);
    EXPECT_FALSE(records.contains("a/c/g"));
    ASSERT_TRUE(records.contains("b/b/g"));
    EXPECT_TRUE(same_entry(records.at("b/b/g"), later_write ? written : file));
    // Decided again there: the host holds nothing at that name.
    EXPECT_EQ(std::find(again.begin(), again.end(), "b/b/g") != again.end(), !later_write);
    settle_answer(in_flight, records, 2, true);
    EXPECT_TRUE(records.contains("a/c/g"));
    EXPECT_TRUE(records.contains("a/c/h"));
    EXPECT_FALSE(records.contains("b/b/h"));
  }
}

}  // namespace
// The mirror asks the copy for what lies below a host move's destination after sending the move;
// the copy refuses the move and answers those questions where the move would have put things, so
// they are asked again at its source, where the copy still holds what they ask for. Questions sent
// before the move, or for other names, are answered where they ask.
TEST(InFlight, TheQuestionsThroughARefusedMoveAreAskedAgainAtItsSource) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, Request>> requests;
    std::uint64_t refused;  // the move's id
    std::vector<std::string> asked;
  };
  Request move{Request::rename, {"b", "a/b"}};
  auto question = [](const char* path) { return Request{Request::fetch, {path}}; };
  const Case cases[] = {
      {"below its destination, sent after it",
       {{1, move}, {2, question("a/b/b")}, {3, question("a/b/b/c/x")}},
       1,
       {"b/b", "b/b/c/x"}},
      {"at its destination", {{1, move}, {2, question("a/b")}}, 1, {"b"}},
      {"sent before it", {{1, question("a/b/b")}, {2, move}}, 2, {}},
      {"beside its destination", {{1, move}, {2, question("a/bb")}, {3, question("a/c")}}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InFlight in_flight;
    for (const auto& [id, request] : c.requests) add_request(in_flight, id, request);
    EXPECT_EQ(asked_through_refused(in_flight, c.refused), c.asked);
  }
}

}  // namespace pemrow::standin
