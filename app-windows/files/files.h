#pragma once
// The files tab's shared state: the open tab (its container, current listing, texts, selection and
// the links known to lead to non-folders), the load counter that lets only the newest load change
// the tab, the transfer list and the pending name-clash question. One lock guards all of it; no
// request or file operation runs under it. Changes that publish release the lock first.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/files/records/files_view.h"
#include "app-windows/files/records/listing.h"
#include "app-windows/files/transfers.h"
#include "app-windows/hub/wake.h"
#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::files {

// Emits a named event with a JSON text payload to every page; never waits for the main thread.
using EmitText = std::function<void(const std::string& name, const std::string& payload)>;
// Lists one folder of a container.
using ListFolder = std::function<Task<Result<Listing>>(std::string container, std::string path)>;

// Where `files_go` moves the tab: a path, an entry opened by name, up, or the same folder again.
struct Go {
  enum class Kind { path, open, up, refresh };
  Kind kind = Kind::refresh;
  std::string text;  // the path or the entry's name
};
// Reads "up", "refresh", {"path": P} or {"open": NAME}; the failure names the four forms.
Result<Go> read_go(const nlohmann::json& value);

// One load of the tab, from its start to the applied result.
struct Load {
  std::string container;
  std::string path;
  std::uint64_t generation = 0;
  bool follows_link = false;
};

struct Tab {
  std::string container;
  std::optional<Listing> listing;
  std::optional<std::string> error;
  std::optional<std::string> notice;
  std::optional<std::string> selection;
  std::set<std::string> file_links;
  std::uint64_t generation = 0;
  bool loading = false;
};

class Files {
 public:
  Files(Executor executor, EmitText emit, ListFolder list_folder);

  // Wakes the debounced publisher; signalled only by transfer reports.
  Notify changed;
  std::atomic<std::uint64_t> next_transfer_id{0};
  std::atomic<bool> started{false};

  // The folder `files_open` loads: a fresh tab at "/" for another container, else the shown folder.
  std::string open_tab(const std::string& container);
  // The target of `files_go`, if it has one (no tab, "up" at "/" or an entry that cannot be
  // opened have none), and whether it follows a link.
  std::optional<std::pair<std::string, bool>> go_target(const Go& to);
  // Starts a load into the open tab (none without a tab): counts it and marks the tab loading.
  std::optional<Load> begin_load(const std::string& path, bool follows_link);
  // Applies a finished load unless a newer one or another tab replaced it, then publishes.
  void store_listing(const Load& load, const Result<Listing>& result);
  // Sets the selection or clears the notice of an open tab and publishes; nothing without a tab.
  void select(std::optional<std::string> name);
  void dismiss_notice();

  // The open tab's container and the shown listing's row named exactly `name`.
  std::optional<std::pair<std::string, FileRowVM>> find_entry(const std::string& name);
  // The open tab's container and the shown listing's folder.
  std::optional<std::pair<std::string, std::string>> upload_target();
  bool is_file_link(const std::string& path);

  // Takes the lock, runs `start` (which starts the task and returns its abort) and appends the row
  // with that abort before releasing it, so the task's first report finds the row; then publishes.
  void start_transfer(Transfer transfer, const std::function<AbortTask()>& start);
  // Sets a row's status, unless the row is gone or cancelled; wakes the debounced publisher.
  void update_transfer(std::uint64_t id, TransferStatus status);
  // "cancel", "reveal" or "dismiss" a row, then publishes; gives the path a "reveal" selects.
  std::optional<std::string> transfer_action(std::uint64_t id, const std::string& action);
  // Makes `question` the pending one (dropping an older question's slot) and publishes.
  void ask_clash(ClashQuestion question);
  // Takes the pending question out, publishes, and answers it.
  void answer_clash(ClashReply reply);

  // Builds the view and emits `files` when its text changed; nothing while no tab is open.
  void publish();
  std::optional<FilesTabVM> build_locked(std::chrono::sys_seconds now);

  const ListFolder& list_folder() const { return list_folder_; }

  std::mutex lock;
  std::vector<Transfer> transfers;
  std::optional<Tab> tab;
  std::optional<ClashQuestion> clash;
  std::optional<std::string> last_sent;

 private:
  EmitText emit_;
  ListFolder list_folder_;
};

// Starts a load of `path` into the open tab: publishes the loading tab at once, then lists the
// folder on the runtime and stores the result.
void load_listing(const std::shared_ptr<Files>& files, const std::string& path, bool follows_link);

// Forever: waits for `changed`, sleeps 100 ms, publishes.
Task<void> publish_files_debounced(std::shared_ptr<Files> files);

}  // namespace pemrow::files
