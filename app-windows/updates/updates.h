#pragma once
// The update machinery's shared state: what the stored file says (updates.json), the status the
// user sees, the update that the last download produced, and the updates pane's view with its
// publication (the `updates` event, the tray entry, the hub's update-ready flag), plus the check,
// the download with its signature check, and the install.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/hub/wake.h"
#include "app-windows/updates/feed.h"
#include "app-windows/updates/records/saved.h"
#include "app-windows/updates/semver.h"
#include "app-windows/updates/transfer_limit.h"
#include "core/json/json.h"
#include "core/runtime/task.h"

namespace pemrow::updates {

enum class UpdateFailure { check, download, verify, install };

struct UpdateStatus {
  enum class Kind { idle, checking, downloading, ready, installing, up_to_date, failed };
  Kind kind = Kind::idle;
  std::string version;  // downloading, ready, installing
  UpdateFailure failure = UpdateFailure::check;

  bool busy() const { return kind == Kind::checking || kind == Kind::downloading || kind == Kind::installing; }
  bool may_check() const { return !busy(); }
  bool scheduled() const { return kind == Kind::idle || kind == Kind::up_to_date || kind == Kind::failed; }
  bool operator==(const UpdateStatus&) const = default;
};

struct UpdatesVM {
  std::string title;
  std::string automatic_label;
  bool automatic = true;
  std::string caption;
  std::string description;
  std::string version;
  std::string last_check;
  std::optional<std::string> status;
  bool status_error = false;
  bool busy = false;
  std::string check_label;
  bool can_check = true;
  std::optional<std::string> install_label;
  bool operator==(const UpdatesVM&) const = default;
};
constexpr auto describe(json::Tag<UpdatesVM>) {
  using namespace json;
  using V = UpdatesVM;
  return record<V>("UpdatesVM", defaulted("title", &V::title), defaulted("automaticLabel", &V::automatic_label),
                   defaulted("automatic", &V::automatic), defaulted("caption", &V::caption),
                   defaulted("description", &V::description),
                   defaulted("version", &V::version), defaulted("lastCheck", &V::last_check),
                   defaulted("status", &V::status), defaulted("statusError", &V::status_error),
                   defaulted("busy", &V::busy), defaulted("checkLabel", &V::check_label),
                   defaulted("canCheck", &V::can_check), defaulted("installLabel", &V::install_label));
}

// How the updater reaches the feed and starts an installer; fixed at start.
struct UpdaterConfig {
  std::optional<std::string> feed;      // none: no check is ever scheduled
  std::string public_key;               // Base64 of a minisign public-key file
  std::optional<std::string> ca_file;   // none: the system's CA store
  std::string installer_kind = "unknown";
  std::size_t max_manifest = 1 << 20;
  std::size_t max_download = std::size_t{512} << 20;
  // A trickling server fails the check instead of holding it: the manifest within a minute, the
  // installer at 64 KiB/s on average once its first 30 s are over.
  TransferLimit manifest_limit{.grace = std::chrono::seconds(60)};
  TransferLimit download_limit{.grace = std::chrono::seconds(30), .floor_rate = 64 * 1024};
  SteadyClock clock;  // none: std::chrono::steady_clock
  // Starts the installer and comes back once it runs (the program then ends), or its failure.
  std::function<Status(const std::filesystem::path& program, const std::vector<std::string>& args)> launch;
};

// What the updater reaches of the rest of the program.
struct UpdatesHost {
  std::function<void(const std::string& view_json)> emit;                 // the `updates` event
  std::function<void(const std::string& text, bool enabled)> menu_item;   // the tray entry `updates`
  std::function<void(bool ready)> update_ready;                           // the hub's flag
  std::function<void()> exit;                                             // ends the program
  std::function<json::DateTime()> now = [] {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  };
};

struct PendingUpdate {
  UpdateRecord record;
  std::filesystem::path installer;
};

class Updates {
 public:
  Updates(std::filesystem::path root, SemVer current, UpdaterConfig config, UpdatesHost host, Saved saved,
          Executor executor);

  const std::filesystem::path& root() const { return root_; }
  const UpdaterConfig& config() const { return config_; }
  const SemVer& current() const { return current_; }
  UpdatesHost& host() { return host_; }

  UpdatesVM snapshot();
  void publish();
  void save();
  void set_automatic(bool on);
  void wake() { wake_.notify(); }
  Task<void> wait_for_wake() { return wake_.wait(); }

  void set_status(UpdateStatus status);
  // The end of a check: the last attempt, and the last check when the feed answered.
  void record_attempt(json::DateTime at, bool answered);
  UpdateStatus status();
  Saved saved();
  std::optional<PendingUpdate> pending();

  // A check, and the download of a newer version; every outcome ends in a status.
  Task<void> check(bool manual);
  // Takes the pending update and installs it on the blocking pool; nothing without one.
  void install();
  // The install itself (blocking).
  void install_pending(PendingUpdate pending);

  // Test seam: the installer file's path for a version.
  std::filesystem::path installer_path(const SemVer& version) const;

 private:
  UpdatesVM build_view() const;  // state lock held
  void fail_install(const PendingUpdate& pending, UpdateFailure failure);

  std::filesystem::path root_;
  SemVer current_;
  UpdaterConfig config_;
  UpdatesHost host_;
  Executor executor_;
  std::mutex lock_;
  std::optional<PendingUpdate> pending_;
  std::optional<UpdatesVM> last_view_;
  UpdateStatus status_;
  Saved saved_;
  Notify wake_;
};

}  // namespace pemrow::updates
