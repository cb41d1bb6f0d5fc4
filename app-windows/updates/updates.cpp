/*
 * Carries an update from the feed to a running installer and keeps the state that the view shows.
 * A check claims the busy status, asks the feed, downloads a newer installer, verifies it and
 * leaves it as the pending update; an install takes that update, verifies it again and starts a
 * private copy. Slow work runs on the blocking pool, while status, settings and pending update are
 * shared under one mutex. A change is made under that lock, then published after it is released,
 * and a wake lets the scheduler plan again.
 */
#include "app-windows/updates/updates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/updates/https_get.h"
#include "app-windows/updates/installer_signature.h"
#include "app-windows/updates/minisign.h"
#include "core/json/stored_file.h"
#include "core/runtime/runtime.h"

namespace pemrow::updates {
namespace {

using i18n::translate;
using i18n::translate_with_args;
using Kind = UpdateStatus::Kind;

void log_line(const std::string& text) { std::fprintf(stderr, "updates: %s\n", text.c_str()); }

std::string local_date_time(json::DateTime instant) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(instant));
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  // `tm` counts years from 1900 and months from 0, so March 2025 arrives as 125 and 2.
  i18n::LocalDateTime dt{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                         local.tm_hour, local.tm_min, local.tm_sec};
  return i18n::format_local_datetime(dt, "MMM d, yyyy") + " " + i18n::format_local_datetime(dt, std::nullopt);
}

std::optional<std::string> status_text(const UpdateStatus& status) {
  switch (status.kind) {
    case Kind::idle: return std::nullopt;
    case Kind::checking: return translate("window.notReadyView.checkingForUpdates");
    case Kind::downloading: return translate_with_args("windows.updates.downloading", {status.version});
    case Kind::ready: return translate_with_args("windows.updates.ready", {status.version});
    case Kind::installing: return translate_with_args("windows.updates.installing", {status.version});
    case Kind::up_to_date: return translate("windows.updates.upToDate");
    case Kind::failed:
      switch (status.failure) {
        case UpdateFailure::check: return translate("windows.updates.checkFailed");
        case UpdateFailure::download: return translate("windows.updates.downloadFailed");
        case UpdateFailure::verify: return translate("windows.updates.verifyFailed");
        case UpdateFailure::install: return translate("windows.updates.installFailed");
      }
  }
  // Reached only by a kind or failure outside the enumerators; the cases above all return.
  return std::nullopt;
}

UpdateStatus make(Kind kind, std::string version = {}) { return UpdateStatus{kind, std::move(version)}; }
UpdateStatus failed(UpdateFailure failure) { return UpdateStatus{Kind::failed, {}, failure}; }

// Writes `bytes` to a new file that nobody else can have opened: created exclusively, never
// through a link, readable and runnable by the user only.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(errno_error(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from `done`; an interrupted
    // call is simply repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close may overwrite errno.
      int code = errno;
      ::close(fd);
      return fail(errno_error(code));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (::close(fd) != 0) return fail(errno_error(errno));
  return {};
}

// Reads a whole file but refuses a symbolic link as its last path component. The size is tested
// after each block, so a file of exactly `max` bytes passes and memory use goes past the limit by
// one 64 KiB block at most before the read fails.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(errno));
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return fail(errno_error(code));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > max) {
      ::close(fd);
      return fail("the file is larger than " + std::to_string(max) + " bytes");
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Updates::Updates(std::filesystem::path root, SemVer current, UpdaterConfig config, UpdatesHost host, Saved saved,
                 Executor executor)
    : root_(std::move(root)),
      current_(std::move(current)),
      config_(std::move(config)),
      host_(std::move(host)),
      executor_(executor),
      saved_(saved),
      wake_(executor) {}

std::filesystem::path Updates::installer_path(const SemVer& version) const {
  return root_ / "updates" / ("Pemrow-" + version.text() + "-x64-setup.exe");
}

UpdatesVM Updates::build_view() const {
  UpdatesVM vm;
  vm.title = translate("settings.settingsView.updates");
  vm.automatic_label = translate("settings.settingsView.automaticallyCheckForUpdates");
  vm.automatic = saved_.automatic_checks;
  vm.caption = translate(saved_.automatic_checks ? "settings.settingsView.checkInOn" : "settings.settingsView.checkInOff");
  vm.description = translate("windows.updates.captionOn");
  vm.version = translate_with_args("settings.settingsView.version", {current_.text()});
  vm.last_check = saved_.last_check ? translate_with_args("windows.updates.lastChecked", {local_date_time(*saved_.last_check)})
                                    : translate("windows.updates.neverChecked");
  vm.status = status_text(status_);
  vm.status_error = status_.kind == Kind::failed;
  vm.busy = status_.busy();
  vm.check_label = translate("settings.settingsView.checkForUpdates");
  vm.can_check = status_.may_check();
  if (status_.kind == Kind::ready) vm.install_label = translate("windows.updates.installAndRelaunch");
  return vm;
}

UpdatesVM Updates::snapshot() {
  std::lock_guard lock(lock_);
  return build_view();
}

// Tells the host about the current view, but only when it differs from the last one published. The
// callbacks run on copies with the lock released, so they may call back into this object, for
// example for a snapshot; the mutex is not recursive, so a caller must not hold it here either.
void Updates::publish() {
  UpdatesVM view;
  UpdateStatus status;
  {
    std::lock_guard lock(lock_);
    view = build_view();
    if (last_view_ && *last_view_ == view) return;
    last_view_ = view;
    status = status_;
  }
  if (host_.emit) host_.emit(json::write_compact(view));
  const bool ready = status.kind == Kind::ready;
  if (host_.menu_item) {
    host_.menu_item(translate(ready ? "app.updates.installUpdate" : "app.updates.checkForUpdates"), status.may_check());
  }
  if (host_.update_ready) host_.update_ready(ready);
}

// Writes a copy taken under the lock, so the disk does not hold up other callers. A failure is
// only logged: the settings in memory stay in force for this run.
void Updates::save() {
  Saved copy = saved();
  if (auto written = json::save_stored(root_, "updates.json", copy); !written) {
    log_line("save: " + long_text(written.error()));
  }
}

void Updates::set_automatic(bool on) {
  {
    std::lock_guard lock(lock_);
    saved_.automatic_checks = on;
  }
  publish();
  save();
  // With automatic checks off the scheduler sleeps without a limit, so it would not notice the
  // setting being switched on without this.
  wake();
}

UpdateStatus Updates::status() {
  std::lock_guard lock(lock_);
  return status_;
}

Saved Updates::saved() {
  std::lock_guard lock(lock_);
  return saved_;
}

std::optional<PendingUpdate> Updates::pending() {
  std::lock_guard lock(lock_);
  return pending_;
}

// A failed check moves the last attempt but not the last check. If one fails at noon, the pane
// goes on showing the earlier successful check, while the next automatic one is due at noon the
// day after.
void Updates::record_attempt(json::DateTime at, bool answered) {
  {
    std::lock_guard lock(lock_);
    saved_.last_attempt = at;
    if (answered) saved_.last_check = at;
  }
  publish();
  save();
}

void Updates::set_status(UpdateStatus status) {
  {
    std::lock_guard lock(lock_);
    status_ = std::move(status);
  }
  publish();
}

Task<void> Updates::check(bool manual) {
  std::optional<std::string> previous;
  {
    std::lock_guard lock(lock_);
    // The busy test and the change to `checking` share one lock, so of two simultaneous calls only
    // one goes on.
    if (status_.busy()) co_return;
    if (pending_) previous = pending_->record.version;
    status_ = make(Kind::checking);
  }
  publish();

  // Ask the feed (on the blocking pool: the client waits on its sockets).
  const std::string feed = config_.feed.value_or(std::string());
  const SemVer current = current_;
  const UpdaterConfig config = config_;
  Result<std::optional<UpdateRecord>> found = co_await runtime::offload([&]() -> Result<std::optional<UpdateRecord>> {
    if (!config.feed) return fail("this build has no update feed");
    auto address = feed_address(feed, FeedValues{current.text(), config.installer_kind});
    if (!address) return fail(address.error());
    auto reply = https_get(HttpsRequest{.url = *address,
                                        .accept = "application/json",
                                        .user_agent = "pemrow-updater/" + current.text(),
                                        .ca_file = config.ca_file,
                                        .max_body = config.max_manifest,
                                        .limit = config.manifest_limit,
                                        .clock = config.clock});
    if (!reply) return fail(reply.error());
    // An empty optional inside a successful result means that the feed answered and has nothing
    // newer, which is kept apart from a failure.
    if (reply->status == 204) return std::optional<UpdateRecord>();
    if (reply->status < 200 || reply->status > 299) {
      return fail("the feed answered with status " + std::to_string(reply->status));
    }
    return read_manifest(reply->body, current, config.installer_kind);
  });

  // Recorded before the status settles: the wake that follows makes the scheduler compute the next
  // due time, which must already start from this attempt.
  record_attempt(host_.now(), found.has_value());

  // The scheduler has no due time while the status is busy and may be waiting for the signal
  // alone, so an outcome that ends the busy state also wakes it.
  auto settle = [&](UpdateStatus status) {
    set_status(std::move(status));
    wake();
  };
  if (!found) {
    log_line("check " + feed + ": " + long_text(found.error()));
    // An update that was already waiting goes back to ready whatever the feed did. Otherwise a
    // manual check shows its failure, and an automatic one falls back to idle with just the log
    // line.
    settle(previous ? make(Kind::ready, *previous) : manual ? failed(UpdateFailure::check) : make(Kind::idle));
    co_return;
  }
  if (!*found) {
    settle(previous ? make(Kind::ready, *previous) : manual ? make(Kind::up_to_date) : make(Kind::idle));
    co_return;
  }
  UpdateRecord record = std::move(**found);
  // The feed still offers the version already downloaded, so it is not fetched a second time.
  if (previous && record.version == *previous) {
    settle(make(Kind::ready, *previous));
    co_return;
  }
  {
    std::lock_guard lock(lock_);
    status_ = make(Kind::downloading, record.version);
    // The older update is given up before the newer download starts; if that download fails, there
    // is nothing to install until a later check succeeds.
    pending_.reset();
  }
  publish();

  // Download and check the signature before anything is written.
  Result<std::string> bytes = co_await runtime::offload([&]() -> Result<std::string> {
    auto reply = https_get(HttpsRequest{.url = record.url,
                                        .accept = "application/octet-stream",
                                        .user_agent = "pemrow-updater/" + current.text(),
                                        .ca_file = config.ca_file,
                                        .max_body = config.max_download,
                                        .limit = config.download_limit,
                                        .clock = config.clock});
    if (!reply) return fail(reply.error());
    if (reply->status < 200 || reply->status > 299) {
      return fail("Download request failed with status: " + std::to_string(reply->status));
    }
    return std::move(reply->body);
  });
  if (!bytes) {
    log_line("download " + record.version + ": " + long_text(bytes.error()));
    settle(failed(UpdateFailure::download));
    co_return;
  }
  // The signature is checked against the bytes in memory, with the version the feed announced, so
  // a download that fails here never reaches the disk.
  if (auto verified = verify_minisign(config.public_key, record.signature, *bytes, record.version); !verified) {
    log_line("download " + record.version + ": " + long_text(verified.error()));
    settle(failed(UpdateFailure::verify));
    co_return;
  }

  // The file name carries the version only as a parsed semantic version.
  const std::filesystem::path installer = installer_path(record.parsed);
  Status written = co_await runtime::offload([&]() -> Status {
    std::error_code ec;
    std::filesystem::create_directories(installer.parent_path(), ec);
    if (ec) return fail(ec.message());
    // write_new_file refuses an existing path, so a leftover from an earlier download has to go
    // first. The error is not looked at: if the old file stays, the exclusive create fails and
    // reports it.
    std::filesystem::remove(installer, ec);
    return write_new_file(installer, *bytes);
  });
  if (!written) {
    log_line("save " + installer.string() + ": " + long_text(written.error()));
    settle(failed(UpdateFailure::download));
    co_return;
  }
  // This check takes a path, so it can run only once the file is written; a refused file is
  // removed again.
  Status accepted = co_await runtime::offload([&] { return check_installer_signature(installer); });
  if (!accepted) {
    log_line(record.version + ": " + accepted.error().text);
    std::error_code ec;
    std::filesystem::remove(installer, ec);
    settle(failed(UpdateFailure::verify));
    co_return;
  }
  {
    std::lock_guard lock(lock_);
    // Status and pending update change under one lock, so nobody sees this version as ready
    // without its installer. The version is read here before the next line moves the record away.
    status_ = make(Kind::ready, record.version);
    pending_ = PendingUpdate{std::move(record), installer};
  }
  // No wake is needed: `ready` is not a status that schedules checks.
  publish();
}

void Updates::install() {
  std::optional<PendingUpdate> taken;
  {
    std::lock_guard lock(lock_);
    if (!pending_) return;
    // Taking the update out under the lock means that a second call finds none and returns, so one
    // download is installed at most once.
    taken = std::move(pending_);
    pending_.reset();
    status_ = make(Kind::installing, taken->record.version);
  }
  publish();
  // The posted work keeps a bare pointer to this object, which therefore has to outlive it.
  boost::asio::post(runtime::shared().blocking_pool(), [self = this, pending = std::move(*taken)]() mutable {
    self->install_pending(std::move(pending));
  });
}

// Expects the pending update to have been taken already. It removes the installer file, so a later
// check has to download it afresh, and wakes the scheduler because `failed` allows automatic
// checks again.
void Updates::fail_install(const PendingUpdate& pending, UpdateFailure failure) {
  std::error_code ec;
  std::filesystem::remove(pending.installer, ec);
  set_status(failed(failure));
  wake();
}

// Reads the installer into memory once, and from then on the format test and the copy that is
// started use those bytes, not the file. Each failure before the start goes through fail_install,
// which sets the status the user sees; only a successful start reaches the exit.
void Updates::install_pending(PendingUpdate pending) {
  auto bytes = read_file(pending.installer, config_.max_download);
  if (!bytes) {
    log_line("read " + pending.installer.string() + ": " + long_text(bytes.error()));
    return fail_install(pending, UpdateFailure::install);
  }
  if (Status accepted = check_installer_signature(pending.installer); !accepted) {
    log_line(accepted.error().text);
    return fail_install(pending, UpdateFailure::verify);
  }
  // The file may have changed since the download: what runs is exactly these bytes, checked again.
  if (auto verified = verify_minisign(config_.public_key, pending.record.signature, *bytes, pending.record.version);
      !verified) {
    log_line(long_text(verified.error()));
    return fail_install(pending, UpdateFailure::verify);
  }
  // The leading bytes decide how the installer is started, since the stored file's name ends in
  // .exe for either format. Anything that matches neither is refused.
  const bool msi = bytes->starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  if (!msi && !bytes->starts_with("MZ")) {
    log_line("install: invalid updater binary format");
    return fail_install(pending, UpdateFailure::install);
  }
  // A folder of our own for the copy that runs, so no one can swap it between write and start.
  char pattern_text[] = "pemrow-install-XXXXXX";
  std::filesystem::path folder_pattern = pending.installer.parent_path() / pattern_text;
  std::string folder_text = folder_pattern.string();
  // mkdtemp replaces the X characters in place, so it needs this writable string, which afterwards
  // holds the real folder name. It creates the folder with access for the user alone.
  if (!::mkdtemp(folder_text.data())) {
    log_line("install: " + long_text(errno_error(errno)));
    return fail_install(pending, UpdateFailure::install);
  }
  const std::filesystem::path program = std::filesystem::path(folder_text) / (msi ? "installer.msi" : "installer.exe");
  if (auto written = write_new_file(program, *bytes); !written) {
    log_line("install: " + long_text(written.error()));
    return fail_install(pending, UpdateFailure::install);
  }
  // An msi is not a program itself, so msiexec gets its path as an argument; the other kind is
  // started directly. Without a launcher the result is an ordinary failure, as calling an empty
  // std::function would throw.
  Status started = config_.launch ? (msi ? config_.launch("msiexec.exe", {"/i", program.string(), "/quiet"})
                                         : config_.launch(program, {"/S", "/UPDATE"}))
                                  : Status(fail("no installer launcher"));
  if (!started) {
    log_line("install: " + long_text(started.error()));
    return fail_install(pending, UpdateFailure::install);
  }
  // The installer runs: the program ends so that it can replace it.
  if (host_.exit) host_.exit();
}

}  // namespace pemrow::updates
