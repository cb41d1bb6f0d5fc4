/*
 * Pins down the sheet's state rules and the pull reader's arithmetic without a window or an
 * engine. The sheet tests drive a Sheet directly and compare the views it emits, parsed back from
 * JSON, with its current view. Generation numbers from begin_run tie the reports to a run, and
 * several tests count views to prove that a call sent nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app-windows/run/pull_progress.h"
#include "app-windows/run/sheet.h"

namespace pemrow::run {
namespace {

using nlohmann::json;

// Keeps the runSheet payloads in sending order. The callback holds this object's address, so a
// Recorder has to be declared before its Sheet and stay where it is.
struct Recorder {
  std::vector<json> views;
  EmitEvent emit() {
    return [this](const std::string& name, const std::string& payload) {
      if (name == "runSheet") views.push_back(json::parse(payload));
    };
  }
};

// Busy and cancellable are not opposites: pulling is both, the later working phases are busy only,
// and idle phases count as cancellable. A state with no phase behaves like editing.
TEST(RunSheet, BusyAndCancellableByPhase) {
  struct Case { std::optional<RunPhaseKind> phase; bool busy; bool cancellable; };
  const std::vector<Case> cases = {{std::nullopt, false, true},          {RunPhaseKind::editing, false, true},
                                   {RunPhaseKind::pulling, true, true},   {RunPhaseKind::creating, true, false},
                                   {RunPhaseKind::stoppingOld, true, false}, {RunPhaseKind::removingOld, true, false},
                                   {RunPhaseKind::starting, true, false}, {RunPhaseKind::done, false, true},
                                   {RunPhaseKind::failed, false, true}};
  for (const auto& c : cases) {
    SheetState state;
    if (c.phase) state.phase = RunPhase{*c.phase, std::nullopt, {}};
    EXPECT_EQ(state.busy(), c.busy);
    EXPECT_EQ(state.cancellable(), c.cancellable);
  }
}

// Compares the whole text, so member order counts as well as values, and unset members must appear
// as null. No view is sent here, which is why a null callback will do.
TEST(RunSheet, AFreshViewWritesEveryMember) {
  Sheet sheet(nullptr);
  EXPECT_EQ(pemrow::json::write_compact(sheet.current_view()),
            R"({"phase":"editing","busy":false,"cancellable":true,"status":null,"progress":null,"error":null,"invalid":null,)"
            R"("restart":[{"value":"no","title":"No"},{"value":"on-failure","title":"On failure"},{"value":"always","title":"Always"},)"
            R"({"value":"unless-stopped","title":"Unless stopped"}],"id":null,"mode":"run","target":null})");
}

TEST(RunSheet, LateReportsOfAnOldRunAreDropped) {
  Recorder events;
  Sheet sheet(events.emit());
  bool aborted = false;
  auto generation = sheet.begin_run();
  ASSERT_TRUE(generation);
  EXPECT_FALSE(sheet.begin_run());  // busy
  sheet.hold_task({[&] { aborted = true; }});
  sheet.cancel();  // creating: not cancellable
  EXPECT_FALSE(aborted);
  // The first progress report moves the run from creating to pulling, and that is what makes the
  // second cancel below work.
  sheet.set_pull_progress(*generation, 0.5, "Pulling web");
  EXPECT_EQ(events.views.back()["progress"], 0.5);
  EXPECT_EQ(sheet.open(false).phase, "pulling");  // a busy sheet opens unchanged
  sheet.cancel();
  EXPECT_TRUE(aborted);
  EXPECT_EQ(events.views.back()["phase"], "editing");
  const auto count = events.views.size();
  // Both calls carry the cancelled run's number, so even a success with an id must neither send a
  // view nor leave the form.
  sheet.set_phase(*generation, RunPhaseKind::starting);
  sheet.finish_run(*generation, true, "abc");
  EXPECT_EQ(events.views.size(), count);
  EXPECT_EQ(sheet.current_view().phase, "editing");
}

// A cancel that lands while a progress view is on its way out: the page's last view is the form,
// not the pull. The cancel runs inside the progress view's delivery, as another thread's cancel
// would between the view being made and being sent.
TEST(RunSheet, ACancelDuringAProgressViewsDeliveryIsTheLastViewSent) {
  std::vector<json> views;
  // Declared before it is filled so that the callback can reach the sheet it belongs to.
  std::unique_ptr<Sheet> sheet;
  bool cancelled = false;
  sheet = std::make_unique<Sheet>([&](const std::string&, const std::string& payload) {
    json view = json::parse(payload);
    // The exchange lets cancel run once only. It is called before this view is recorded, so if the
    // sheet delivered the nested view at once, editing would land ahead of pulling. The order
    // expected below requires the sheet to hold it back until this delivery returns.
    if (view["phase"] == "pulling" && !std::exchange(cancelled, true)) sheet->cancel();
    views.push_back(std::move(view));
  });
  auto generation = sheet->begin_run();
  ASSERT_TRUE(generation);
  sheet->set_pull_progress(*generation, 0.25, "Pulling web");
  ASSERT_TRUE(cancelled);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views.front()["phase"], "pulling");
  EXPECT_EQ(views.back()["phase"], "editing");
  EXPECT_EQ(sheet->current_view().phase, "editing");
}

TEST(RunSheet, FailuresMarksAndEditTargets) {
  Recorder events;
  Sheet sheet(events.emit());
  auto form = std::make_shared<EditForm>();
  form->name = "web";
  ASSERT_TRUE(sheet.begin_edit(form));
  EXPECT_TRUE(events.views.empty());  // begin_edit emits nothing
  sheet.fail("Enter a name.", "name");
  EXPECT_EQ(events.views.back()["invalid"], "name");
  EXPECT_EQ(events.views.back()["mode"], "recreate");
  EXPECT_EQ(events.views.back()["target"], "web");
  // Editing clears the field mark and sends a view; a second call finds no mark and stays silent.
  sheet.edited();
  EXPECT_TRUE(events.views.back()["invalid"].is_null());
  const auto count = events.views.size();
  sheet.edited();
  EXPECT_EQ(events.views.size(), count);

  auto generation = *sheet.begin_run();
  EXPECT_FALSE(sheet.begin_edit(std::make_shared<EditForm>()));
  // A failed re-create keeps its target so the user can try again, while the successful one below
  // clears it and returns the mode to run.
  sheet.finish_recreate(generation, false, "conflict", "The name is taken, so the old container was put back.");
  EXPECT_EQ(events.views.back()["status"], "The name is taken, so the old container was put back.");
  EXPECT_EQ(events.views.back()["error"], "conflict");
  EXPECT_EQ(sheet.target()->name, "web");

  generation = *sheet.begin_run();
  sheet.note_not_started(generation);
  sheet.finish_recreate(generation, true, "new-id", std::nullopt);
  EXPECT_EQ(events.views.back()["id"], "new-id");
  EXPECT_EQ(events.views.back()["mode"], "run");
  EXPECT_FALSE(sheet.target());

  ASSERT_TRUE(sheet.begin_edit(form));
  // Opening with true keeps the container being edited; opening with false drops it for a plain
  // run.
  EXPECT_EQ(sheet.open(true).mode, "recreate");
  EXPECT_EQ(sheet.open(false).mode, "run");
}

TEST(PullProgressReader, FractionsTextsAndErrors) {
  PullProgress pull;
  EXPECT_EQ(pull.read_line(json{{"status", "Trying to pull localhost/x"}})->fraction, std::nullopt);
  pull.read_line(json::parse(R"({"id":"a","status":"Already exists"})"));
  pull.read_line(json::parse(R"({"id":"b","status":"Already exists"})"));
  // Two of three layers are complete, and 50/200 is only 0.25, so 2/3 is expected. At 190/200 the
  // bytes give 0.95, above 2/3, and that is expected instead: both results match the larger share.
  auto update = pull.read_line(json::parse(R"({"id":"c","status":"Downloading","progressDetail":{"current":50,"total":200}})"));
  ASSERT_TRUE(update);
  EXPECT_DOUBLE_EQ(*update->fraction, 2.0 / 3.0);
  EXPECT_EQ(update->status, "Downloading 2 of 3 layers");
  update = pull.read_line(json::parse(R"({"id":"c","status":"Downloading","progressDetail":{"current":190,"total":200}})"));
  EXPECT_DOUBLE_EQ(*update->fraction, 0.95);
  // An error line gives no update, and errorDetail's message wins over the plain error. A later
  // error replaces it, and ordinary lines are still read afterwards.
  EXPECT_FALSE(pull.read_line(json::parse(R"({"errorDetail":{"message":"denied"},"error":"other"})")));
  EXPECT_EQ(pull.error(), "denied");
  EXPECT_FALSE(pull.read_line(json::parse(R"({"error":"later"})")));
  EXPECT_EQ(pull.error(), "later");
  EXPECT_EQ(pull.read_line(json{{"status", "Writing manifest"}})->status, "Writing manifest");
}

}  // namespace
}  // namespace pemrow::run
