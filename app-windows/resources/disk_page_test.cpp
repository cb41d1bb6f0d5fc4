/*
 * Tests the disk page at two levels. The plain tests feed usage numbers and hand-made states to
 * the presenter and check the resulting JSON. The fixture tests run the whole measurement task
 * against a fake engine pipe, or against none, and check the requests made, the events published
 * and the flags left in the shared state.
 */
#include "app-windows/resources/disk_page.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app-windows/resources/disk_usage_task.h"
#include "app-windows/resources/resources_page.h"
#include "core/runtime/runtime.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"

namespace pemrow::resources {
namespace {

using std::chrono::system_clock;

// Dereferences the parse result unchecked, so the text given must be a valid report.
DiskReport report(std::string text) { return *json::read_text<DiskReport>(text); }

TEST(DiskPage, RowsShowSizesAndReclaimableShares) {
  // In each usage the third number is the total size and the fourth the reclaimable size. The
  // cases cover a zero total, a share cut down to 100%, a negative share raised to 0%, and an
  // unmeasured row whose 7777 bytes must not show.
  struct Case {
    Usage usage;
    bool measured;
    std::string size_text, reclaimable_text;
    std::int64_t size;
  } cases[] = {
      {{3, 1, 999, 0}, true, "999 B", "0 B (0%)", 999},
      {{1, 0, 0, 0}, true, "0 B", "0 B", 0},
      {{2, 2, 1000, 333}, true, "1.0 KB", "333 B (33%)", 1000},
      {{2, 0, 1000, 5000}, true, "1.0 KB", "5.0 KB (100%)", 1000},
      {{2, 0, 1000, -5}, true, "1.0 KB", "0 B (0%)", 1000},
      {{4, 1, 7777, 10}, false, "\u2014", "\u2014", 0},
  };
  for (const auto& c : cases) {
    auto row = present_disk_row("volumes", "Local Volumes", c.usage, c.measured);
    EXPECT_EQ(row["size_text"], c.size_text) << row.dump();
    EXPECT_EQ(row["reclaimable_text"], c.reclaimable_text) << row.dump();
    EXPECT_EQ(row["size"], c.size) << row.dump();
    EXPECT_EQ(row["total"], c.usage.total_count);
    EXPECT_EQ(row["active"], c.usage.active_count);
  }
}

TEST(DiskPage, ViewFollowsTheMeasurementsAndKeepsThemThroughFailures) {
  auto now = system_clock::now();
  DiskState disk;
  auto first = present_disk_page(disk, now);
  EXPECT_TRUE(first["rows"].is_null());
  EXPECT_EQ(first["total"], "\u2014");
  EXPECT_TRUE(first["updated"].is_null());
  EXPECT_TRUE(first["note"].is_null());
  EXPECT_EQ(first["data_disk"], (nlohmann::json{{"detail", "Not prepared"}, {"label", "Data disk image"}, {"value", "\u2014"}}));
  EXPECT_EQ(first["host_free"]["value"], "\u2014");
  EXPECT_EQ(first["unavailable"], "Disk usage is not available.");

  // A volume Podman did not measure: the volumes row shows none, the total leaves it out.
  disk.report = report(R"({"ImageUsage":{"TotalCount":2,"ActiveCount":1,"TotalSize":2000,"Reclaimable":1000},
    "ContainerUsage":{"TotalCount":1,"ActiveCount":1,"TotalSize":500},
    "VolumeUsage":{"TotalCount":1,"TotalSize":99999},
    "Volumes":[{"UsageData":{"Size":-1}}]})");
  disk.updated = now;
  disk.info = InfoDisk{.available = 999};
  disk.image = DiskImage{12'300'000'000, "/data/wslc/storage.vhdx"};
  auto view = present_disk_page(disk, now);
  ASSERT_EQ(view["rows"].size(), 4u);
  std::vector<std::string> kinds;
  for (const auto& row : view["rows"]) kinds.push_back(row["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"images", "containers", "volumes", "build"}));
  EXPECT_EQ(view["rows"][2]["size_text"], "\u2014");
  // 2000 for images plus 500 for containers. The 99999 of the volumes is left out because their
  // one entry reports a size of -1, and the missing build cache adds 0.
  EXPECT_EQ(view["total"], "2.5 KB");
  EXPECT_EQ(view["note"], "ROV Ezivovudiz does not measure volume sizes, so Local Volumes shows none.");
  // The cards use a different formatter from the rows, which would write this as 999 B.
  EXPECT_EQ(view["host_free"]["value"], "999 bytes");
  EXPECT_EQ(view["data_disk"]["value"], "12.3 GB on your PC");
  EXPECT_EQ(view["data_disk"]["detail"], "/data/wslc/storage.vhdx");
  // Only the start is compared, because the rest depends on when the test runs.
  EXPECT_EQ(view["updated"].get<std::string>().rfind("Updated ", 0), 0u);
  EXPECT_TRUE(view["error"].is_null());

  // A later failure keeps the rows and the stamp beside the error.
  disk.error = "Container Services are not running";
  auto failed = present_disk_page(disk, now);
  EXPECT_EQ(failed["rows"], view["rows"]);
  EXPECT_EQ(failed["updated"], view["updated"]);
  EXPECT_EQ(failed["error"], "Container Services are not running");

  // Without a Volumes list the volume sizes count as measured.
  disk.report = report(R"({"VolumeUsage":{"TotalCount":1,"TotalSize":10}})");
  EXPECT_EQ(present_disk_page(disk, now)["rows"][2]["size_text"], "10 B");
  EXPECT_TRUE(present_disk_page(disk, now)["note"].is_null());

  disk.again = true;
  disk.clear();
  EXPECT_TRUE(disk.again) << "a repetition asked for stays asked for";
  EXPECT_TRUE(present_disk_page(disk, now)["rows"].is_null());
}

// Holds a page wired to a hub whose root lies in the test directory. The page's callback uses the
// mutex and the events through this, so both are declared before the page and outlive the
// fixture's hold on it.
class DiskMeasurement : public ::testing::Test {
 protected:
  std::vector<nlohmann::json> disk_events() {
    // The callback may run on another thread, so reading the events takes the same lock as adding
    // them.
    std::lock_guard lock(mutex);
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : events)
      if (name == "resources:disk") out.push_back(nlohmann::json::parse(payload));
    return out;
  }
  testing::TestEnv env;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  // The hub's own events are dropped; only those the page publishes are recorded.
  std::shared_ptr<Hub> hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", runtime::executor());
  std::shared_ptr<ResourcesPage> page = std::make_shared<ResourcesPage>(
      hub,
      [this](const std::string& name, const std::string& payload) {
        std::lock_guard lock(mutex);
        events.emplace_back(name, payload);
      },
      [] { return true; });
};

TEST_F(DiskMeasurement, TriggersDuringAMeasurementAskForExactlyOneMoreRound) {
  std::filesystem::create_directories(data_disk_image_path(page->root()).parent_path());
  // The temporary stream is closed at the end of the statement, so all 1234 bytes are in the file
  // before anything measures it.
  std::ofstream(data_disk_image_path(page->root())) << std::string(1234, 'x');
  testing::FakePipeServer engine(hub->docker_pipe(), {testing::http_reply(200, R"({"ImageUsage":{"TotalCount":3,"TotalSize":4000}})")});

  // While a measurement runs, triggers return at once and only ask for one more round.
  page->with_state([](ResourcesState& s) { s.disk.loading = true; });
  runtime::block_on(disk_usage_task(page));
  runtime::block_on(disk_usage_task(page));
  EXPECT_TRUE(engine.requests().empty());
  EXPECT_TRUE(page->with_state([](ResourcesState& s) { return s.disk.again; }));

  // The running measurement, on its own: it reads both endpoints, finds the request for more,
  // reads both again, and ends with one publication of the result.
  page->with_state([](ResourcesState& s) { s.disk.loading = false; });
  // The again flag left by the two triggers is what causes the second round. Both triggers set the
  // same flag, so there are two rounds of two requests, not three rounds.
  runtime::block_on(disk_usage_task(page));
  auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 4u);
  int df = 0, info = 0;
  for (const auto& r : requests) {
    // Each match adds 1. The space at the end of the pattern makes sure that the path stops there,
    // with no query after it.
    df += r.starts_with("GET /system/df ");
    info += r.starts_with("GET /pemrow/info ");
  }
  EXPECT_EQ(df, 2);
  EXPECT_EQ(info, 2);
  auto sent = disk_events();
  // The checks below index the last two events, and with fewer than two the unsigned subtraction
  // would wrap around. Earlier events may exist, so the count is only a lower bound.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2]["loading"], true);
  EXPECT_EQ(sent.back()["loading"], false);
  EXPECT_EQ(sent.back()["rows"][0]["total"], 3);
  // The 1234 bytes of the file written above, in decimal units.
  EXPECT_EQ(sent.back()["data_disk"]["value"], "1.2 KB on your PC");
  EXPECT_FALSE(page->with_state([](ResourcesState& s) { return s.disk.again; }));
}

TEST_F(DiskMeasurement, NoEngineShowsTheFailureAndKeepsTheLastRows) {
  // A default report is enough to get four rows, so any rows seen after the failure come from this
  // kept report.
  page->with_state([](ResourcesState& s) {
    s.disk.report = DiskReport{};
    s.disk.updated = system_clock::now();
  });
  // No fake server is started in this test, so the task finds no engine on the hub's pipe.
  runtime::block_on(disk_usage_task(page));
  auto view = page->snapshot("disk");
  EXPECT_EQ(view["error"], "Container Services are not running");
  EXPECT_EQ(view["rows"].size(), 4u);
  EXPECT_EQ(view["loading"], false);
  // No image file was created in this test's directory, so the card falls back to the dash.
  EXPECT_EQ(view["data_disk"]["value"], "\u2014");
}

}  // namespace
}  // namespace pemrow::resources
