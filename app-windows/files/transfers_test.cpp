/*
 * Checks the texts and rules of the transfer list, from the plain view functions up to a Files
 * object driven through its calls. The fixture opens a tab on "c1" and adds rows with no coroutine
 * behind them, so the tests play the task's part by calling update_transfer themselves. Clash
 * questions write their replies into slots of a vector, which shows who got an answer and also who
 * got none. The last test stores a listing by hand and reads back the menus built from it.
 */
#include "app-windows/files/transfers.h"

#include <gtest/gtest.h>

#include "app-windows/files/files.h"
#include "app-windows/files/files_commands.h"
#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"

namespace pemrow::files {
namespace {

class Transfers : public ::testing::Test {
 protected:
  // The locale is pinned because the tests compare against literal English texts.
  void SetUp() override {
    i18n::resolve_locale("en-US");
    files.open_tab("c1");
  }
  // Starts a row in the given status and returns its id. With aborted set, the row gets an abort
  // function that only counts its calls; without it, the row has an empty one.
  std::uint64_t add(TransferStatus status, bool upload = false, int* aborted = nullptr) {
    // fetch_add returns the value before the increment, so adding 1 gives the counter's new value
    // as the id.
    const std::uint64_t id = files.next_transfer_id.fetch_add(1) + 1;
    Transfer t{.container = "c1", .title = "t", .status = std::move(status), .id = id, .upload = upload};
    files.start_transfer(std::move(t), [aborted]() -> AbortTask {
      if (!aborted) return {};
      return [aborted] { *aborted += 1; };
    });
    return id;
  }
  const Transfer& row(std::uint64_t id) {
    for (const auto& t : files.transfers)
      if (t.id == id) return t;
    // A missing row ends the test here, since there is no transfer to return a reference to.
    throw std::runtime_error("no row");
  }
  ClashQuestion question(std::uint64_t transfer, std::vector<std::optional<ClashReply>>& answers) {
    // The reply captures this index and not a pointer to the element, because a later emplace_back
    // may move the vector's elements. The slot stays empty until the reply is called.
    const std::size_t slot = answers.size();
    answers.emplace_back();
    return ClashQuestion{.name = "a", .folder = "/srv", .transfer = transfer,
                         .reply = [&answers, slot](ClashReply r) { answers[slot] = r; }};
  }
  Files files{runtime::executor(), [](const std::string&, const std::string&) {}, {}};
};

TEST_F(Transfers, RowsShowTheirStatus) {
  struct Case {
    TransferStatus status;
    bool upload;
    TransferState state;
    const char* detail;
    std::optional<double> fraction;
    bool reveal;
  };
  // The three uploads cover an unknown size, which leaves the fraction unset, then 5 of 10, and 12
  // of 10, which must be capped at 1.0. Of the two finished rows only the download offers reveal.
  const Case cases[] = {
      {Downloading{1500}, false, TransferState::running, "1.5 KB so far", {}, false},
      {Uploading{0, 0}, true, TransferState::running, "Uploading\u2026", {}, false},
      {Uploading{5, 10}, true, TransferState::running, "Uploading\u2026", 0.5, false},
      {Uploading{12, 10}, true, TransferState::running, "Uploading\u2026", 1.0, false},
      {Done{"Saved", "/d/x"}, false, TransferState::done, "Saved", {}, true},
      {Done{"Uploaded", ""}, true, TransferState::done, "Uploaded", {}, false},
      {Failed{"boom"}, false, TransferState::failed, "boom", {}, false},
      {Cancelled{}, true, TransferState::cancelled, "Cancelled", {}, false},
  };
  for (const auto& c : cases) {
    Transfer t{.container = "c", .title = "x", .status = c.status, .id = 7, .upload = c.upload};
    auto vm = transfer_row(t);
    EXPECT_EQ(vm.state, c.state) << c.detail;
    EXPECT_EQ(vm.detail, c.detail);
    EXPECT_EQ(vm.fraction, c.fraction) << c.detail;
    EXPECT_EQ(vm.reveal, c.reveal) << c.detail;
  }
  EXPECT_EQ(saved_text("/d/x", 0, 0), "Saved to /d/x");
  // With 2 skipped and 1 renamed, the skipped text comes first and the renamed note follows it.
  EXPECT_EQ(saved_text("/d/x", 2, 1),
            "Saved to /d/x; skipped 2 entries Windows can't hold here, such as devices, pipes or links. 1 entry was "
            "renamed, because Windows would have given it the same name as another.");
}

TEST_F(Transfers, CancelIsFinalAndDismissRemovesAnyRow) {
  int aborted = 0;
  const auto running = add(Downloading{}, false, &aborted);
  files.update_transfer(running, Downloading{10});
  EXPECT_FALSE(files.transfer_action(running, "reveal"));  // not saved yet
  // Cancelling has to do two things at once: call the abort function and set the row's shared
  // flag.
  files.transfer_action(running, "cancel");
  EXPECT_EQ(aborted, 1);
  EXPECT_TRUE(row(running).cancel->load());
  // A task can still report its end after the cancel; the row must stay cancelled and not turn
  // into done.
  files.update_transfer(running, Done{"late", "/x"});
  EXPECT_TRUE(std::holds_alternative<Cancelled>(row(running).status));

  const auto done = add(Done{"Saved", "/d/f"});
  files.transfer_action(done, "cancel");  // a finished row keeps its status
  EXPECT_TRUE(std::holds_alternative<Done>(row(done).status));
  EXPECT_EQ(files.transfer_action(done, "reveal"), "/d/f");
  files.transfer_action(done, "rename");  // unknown: nothing
  // Removes the cancelled row, which leaves the finished one as the single row counted below.
  files.transfer_action(running, "dismiss");
  files.transfer_action(99, "dismiss");
  ASSERT_EQ(files.transfers.size(), 1u);
  files.update_transfer(running, Failed{"gone"});  // a report for a dismissed row is dropped
  EXPECT_EQ(files.transfers.size(), 1u);
}

TEST_F(Transfers, OnePendingQuestionAnsweredOnceAndDroppedByCancelOrANewerQuestion) {
  std::vector<std::optional<ClashReply>> answers;
  const auto first = add(Uploading{});
  const auto second = add(Uploading{});
  files.ask_clash(question(first, answers));
  files.ask_clash(question(second, answers));  // replaces the first, whose upload sees no answer
  // The view is built while both uploads still have their rows, so the clash it carries shows
  // which question survived.
  auto vm = files.build_locked(std::chrono::sys_seconds{});
  ASSERT_TRUE(vm->clash);
  EXPECT_EQ(vm->clash->transfer, second);
  // This reply must reach the second slot alone; the skip sent after it must not overwrite it.
  files.answer_clash({Answer::replace, true});
  files.answer_clash({Answer::skip, false});  // no question pending: dropped
  EXPECT_FALSE(answers[0]);
  ASSERT_TRUE(answers[1]);
  EXPECT_EQ(answers[1]->answer, Answer::replace);
  EXPECT_TRUE(answers[1]->all);

  // question appends a third slot, answers[2]. Cancelling the transfer that asked must withdraw
  // the question without calling its reply.
  files.ask_clash(question(first, answers));
  files.transfer_action(first, "cancel");
  EXPECT_FALSE(files.clash);
  EXPECT_FALSE(answers[2]);
}

// Needs no Files object, so it stands outside the fixture and sets the locale itself.
TEST(ClashQuestions, TextsByKindAndTheAnswerForAll) {
  i18n::resolve_locale("en-US");
  auto view = [](bool existing, bool incoming) {
    return clash_view(ClashQuestion{.name = "a", .existing_is_folder = existing, .incoming_is_folder = incoming,
                                    .folder = "/srv", .transfer = 3, .more = true});
  };
  EXPECT_EQ(view(true, true).replace, "Merge");
  EXPECT_EQ(view(true, false).replace, "Replace");
  EXPECT_EQ(view(true, false).message, i18n::translate("files.clash.deletesFolder"));
  EXPECT_EQ(view(false, true).message, i18n::translate("files.clash.deletesFile"));
  EXPECT_EQ(view(true, true).message, i18n::translate("files.clash.merges"));
  EXPECT_EQ(view(false, false).title, "An item named \u201Ca\u201D already exists in /srv.");

  // The flags are the existing kind, then the incoming one: a is file over file, b folder over
  // folder, c file over folder, d folder over file.
  ClashCursor cursor{.clashes = {{"a", false, false}, {"b", true, true}, {"c", true, false}, {"d", false, true}}};
  auto next = next_clash(cursor);
  EXPECT_EQ(next->name, "a");
  EXPECT_TRUE(next->more);
  cursor.by_name["a"] = Answer::replace;  // the upload records the answer, with "all"
  cursor.for_all = Answer::replace;
  cursor.index += 1;
  next = next_clash(cursor);  // b settled on the way; c replaces a folder with a file: asked
  EXPECT_EQ(next->name, "c");
  EXPECT_EQ(cursor.by_name.at("b"), Answer::replace);
  cursor.by_name["c"] = Answer::skip;
  cursor.index += 1;
  // The skip for c was stored for that name only, so for_all still says replace. It settles d,
  // where a folder replaces a file, and the cursor reaches its end.
  EXPECT_FALSE(next_clash(cursor));
  EXPECT_EQ(cursor.by_name.at("d"), Answer::replace);
}

TEST_F(Transfers, RowMenusByKind) {
  // Type bits of the supervisor's mode word, which differ from the POSIX st_mode ones; the
  // permissions are or-ed in below.
  constexpr std::uint32_t dir = 1u << 31, link = 1u << 27, pipe = 1u << 25;
  auto load = *files.begin_load("/", false);
  Listing l{"/", {{"d", dir | 0755, 0, {}, {}}, {"f", 0644, 1, {}, {}}, {"l", link | 0777, 0, {}, "/x"}, {"p", pipe | 0600, 0, {}, {}}}, false};
  files.store_listing(load, l);
  // Flattens each menu entry to "id label" so that whole menus compare as lists. An entry with
  // neither id nor label comes out as "- ".
  auto ids = [&](const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : file_menu_entries(files, name)) out.push_back(e.id.value_or("-") + " " + e.label);
    return out;
  };
  EXPECT_EQ(ids("d"), (std::vector<std::string>{"files|open|d Open", "files|download|d Download Folder", "- ",
                                                "files|copy|/d Copy Path"}));
  EXPECT_EQ(ids("f"), (std::vector<std::string>{"files|download|f Download", "- ", "files|copy|/f Copy Path"}));
  EXPECT_EQ(ids("l").size(), 4u);
  // A pipe can be neither opened nor downloaded, which leaves copying its path.
  EXPECT_EQ(ids("p"), (std::vector<std::string>{"files|copy|/p Copy Path"}));
  // A name that the stored listing does not hold gets no menu.
  EXPECT_TRUE(ids("zz").empty());
}

}  // namespace
}  // namespace pemrow::files
