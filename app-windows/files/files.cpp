/*
 * Holds the state of one open files tab, the transfers and a pending name clash question, and
 * sends the tab's view as JSON text when it changes. A request is read by read_go, turned into a
 * path by go_target and loaded by load_listing, whose task hands the result to store_listing. One
 * lock guards the shared state. The methods that change it and then publish let go of the lock
 * first, because publish takes it again. Transfer progress goes through `changed` instead, so that
 * publish_files_debounced can gather many updates into one send.
 */
#include "app-windows/files/files.h"

#include <algorithm>

#include "app-windows/files/present_listing.h"
#include "core/json/failure_text.h"
#include "core/runtime/runtime.h"

namespace pemrow::files {

// Accepts a bare "up" or "refresh", or an object with one key, such as {"open": "docs"}. The key
// is checked before its value, so an unknown key is reported as such whatever it holds.
Result<Go> read_go(const nlohmann::json& value) {
  static constexpr std::string_view names[] = {"path", "open", "up", "refresh"};
  auto unknown = [](std::string_view name) { return fail(json::failure::unknown_variant(name, names, 4)); };
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "up") return Go{Go::Kind::up, {}};
    if (text == "refresh") return Go{Go::Kind::refresh, {}};
    return unknown(text);
  }
  if (!value.is_object() || value.size() != 1) return fail(std::string(json::failure::single_key));
  // The key and the value are read through an iterator held here: the pair that items() yields
  // lives in its own iterator, which would end with this statement.
  auto only = value.begin();
  const std::string& name = only.key();
  const nlohmann::json& inner = only.value();
  Go::Kind kind;
  if (name == "path") kind = Go::Kind::path;
  else if (name == "open") kind = Go::Kind::open;
  else return unknown(name);
  if (!inner.is_string()) return fail(json::failure::invalid_type(inner.dump(), "a string"));
  return Go{kind, inner.get<std::string>()};
}

Files::Files(Executor executor, EmitText emit, ListFolder list_folder)
    : changed(std::move(executor)), emit_(std::move(emit)), list_folder_(std::move(list_folder)) {}

namespace {

std::chrono::sys_seconds now_seconds() {
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

bool lists(const Listing& listing, const std::string& name) {
  return std::any_of(listing.entries.begin(), listing.entries.end(), [&](const Entry& e) { return e.name == name; });
}

}  // namespace

// Opening the container that is already shown keeps its listing and selection and returns the
// current path. Another container starts an empty tab at "/" and forgets the last text sent, so
// the next publish goes out.
std::string Files::open_tab(const std::string& container) {
  std::lock_guard guard(lock);
  if (!tab || tab->container != container) {
    tab = Tab{.container = container};
    last_sent.reset();
  }
  return tab->listing ? tab->listing->path : "/";
}

// Turns a request into a path and a flag that says whether a link is being followed. Nothing means
// there is nowhere to go: no tab, "up" at the root, or a name that is absent or cannot be opened.
std::optional<std::pair<std::string, bool>> Files::go_target(const Go& to) {
  std::lock_guard guard(lock);
  if (!tab) return std::nullopt;
  const std::string current = tab->listing ? tab->listing->path : "/";
  switch (to.kind) {
    case Go::Kind::path:
      return std::pair{to.text, false};
    case Go::Kind::up:
      if (current == "/") return std::nullopt;
      return std::pair{parent_path(current), false};
    case Go::Kind::refresh:
      return std::pair{current, false};
    case Go::Kind::open: {
      if (!tab->listing) return std::nullopt;
      const auto& entries = tab->listing->entries;
      auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == to.text; });
      if (it == entries.end()) return std::nullopt;
      FileRowVM row = present_file_row(*it, tab->listing->path, now_seconds());
      if (row.openable) return std::pair{row.path, false};
      // A followable link may lead to a file, which shows only when listing it fails. Paths
      // already found to be such links are not tried again.
      if (row.followable && !tab->file_links.contains(row.path)) return std::pair{row.path, true};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Raises the tab's generation and puts the number in the load, so that store_listing can drop the
// result of an earlier load when a newer one has begun in the same tab.
std::optional<Load> Files::begin_load(const std::string& path, bool follows_link) {
  std::lock_guard guard(lock);
  if (!tab) return std::nullopt;
  tab->generation += 1;
  tab->loading = true;
  return Load{tab->container, path, tab->generation, follows_link};
}

// Applies a finished load if the tab still shows the same container and generation; otherwise the
// result is ignored. A failure leaves the old listing in place.
void Files::store_listing(const Load& load, const Result<Listing>& result) {
  {
    std::lock_guard guard(lock);
    if (tab && tab->container == load.container && tab->generation == load.generation) {
      Tab& t = *tab;
      t.loading = false;
      if (!result) {
        const Error* http = find_http(result.error());
        // The expected failure when a followed link leads to a file: the path is remembered and no
        // message is shown.
        if (load.follows_link && http && http->status == 400 && http->text.starts_with("not a directory")) {
          t.file_links.insert(load.path);
        } else if (t.listing) {
          t.notice = long_text(result.error());
        } else {
          t.error = long_text(result.error());
        }
      } else {
        const Listing& next = *result;
        // A selection is carried over in two cases. Loading the same folder again keeps it if the
        // name is still there; going up from "/a/b" to "/a" selects "b". In other cases it is
        // cleared.
        std::optional<std::string> selection;
        if (t.listing) {
          const std::string& old_path = t.listing->path;
          if (next.path == old_path) {
            if (t.selection && lists(next, *t.selection)) selection = t.selection;
          } else if (old_path != "/" && parent_path(old_path) == next.path) {
            std::string left = base_name(old_path);
            if (lists(next, left)) selection = std::move(left);  // the folder just left
          }
        }
        t.listing = next;
        t.selection = std::move(selection);
        t.error.reset();
        t.notice.reset();
      }
    }
  }
  publish();
}

void Files::select(std::optional<std::string> name) {
  {
    std::lock_guard guard(lock);
    if (!tab) return;
    tab->selection = std::move(name);
  }
  publish();
}

void Files::dismiss_notice() {
  {
    std::lock_guard guard(lock);
    if (!tab) return;
    tab->notice.reset();
  }
  publish();
}

// Returns copies, together with the container, so the caller can use them after the lock is
// released.
std::optional<std::pair<std::string, FileRowVM>> Files::find_entry(const std::string& name) {
  std::lock_guard guard(lock);
  if (!tab || !tab->listing) return std::nullopt;
  for (const Entry& e : tab->listing->entries)
    if (e.name == name) return std::pair{tab->container, present_file_row(e, tab->listing->path, now_seconds())};
  return std::nullopt;
}

// Gives nothing until a first listing has arrived, since the folder to upload into is not known
// before that.
std::optional<std::pair<std::string, std::string>> Files::upload_target() {
  std::lock_guard guard(lock);
  if (!tab || !tab->listing) return std::nullopt;
  return std::pair{tab->container, tab->listing->path};
}

bool Files::is_file_link(const std::string& path) {
  std::lock_guard guard(lock);
  return tab && tab->file_links.contains(path);
}

// The task is started under the lock, so an update it sends from another thread waits until the
// transfer is in the list and can be found by its id.
void Files::start_transfer(Transfer transfer, const std::function<AbortTask()>& start) {
  {
    std::lock_guard guard(lock);
    transfer.task = start();
    transfers.push_back(std::move(transfer));
  }
  publish();
}

void Files::update_transfer(std::uint64_t id, TransferStatus status) {
  {
    std::lock_guard guard(lock);
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) { return t.id == id; });
    // Cancelled is final: a late report from a task that is still winding down does not bring the
    // transfer back to life. An unknown id is ignored.
    if (it != transfers.end() && !std::holds_alternative<Cancelled>(it->status)) it->status = std::move(status);
  }
  changed.notify();
}

// Performs "cancel", "reveal" or "dismiss" on one transfer; an unknown id or action changes
// nothing. The returned path is set only for "reveal" on a finished transfer.
std::optional<std::string> Files::transfer_action(std::uint64_t id, const std::string& action) {
  std::optional<std::string> reveal;
  std::optional<ClashQuestion> dropped;  // its slot closes outside the lock
  {
    std::lock_guard guard(lock);
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) { return t.id == id; });
    if (it != transfers.end()) {
      if (action == "cancel") {
        if (std::holds_alternative<Downloading>(it->status) || std::holds_alternative<Uploading>(it->status)) {
          // The flag is set before the task is aborted. Taking the abort function out of the
          // transfer means it is called at most once.
          it->cancel->store(true);
          if (auto abort = std::exchange(it->task, nullptr)) abort();
          it->status = Cancelled{};
        }
        // A question belonging to this transfer goes away with the cancel, so it cannot be
        // answered afterwards.
        if (clash && clash->transfer == id) dropped = std::exchange(clash, std::nullopt);
      } else if (action == "reveal") {
        if (auto* done = std::get_if<Done>(&it->status)) reveal = done->path;
      } else if (action == "dismiss") {
        transfers.erase(it);
      }
    }
  }
  dropped.reset();
  publish();
  return reveal;
}

// One question is held at a time; a new one replaces the old, which is destroyed after the lock is
// released.
void Files::ask_clash(ClashQuestion question) {
  std::optional<ClashQuestion> dropped;
  {
    std::lock_guard guard(lock);
    dropped = std::exchange(clash, std::move(question));
  }
  dropped.reset();
  publish();
}

// The question is taken out before the reply is called, so a second answer finds nothing. The
// reply runs outside the lock and may therefore call back into this object.
void Files::answer_clash(ClashReply reply) {
  std::optional<ClashQuestion> question;
  {
    std::lock_guard guard(lock);
    question = std::exchange(clash, std::nullopt);
  }
  publish();
  if (question && question->reply) question->reply(reply);
}

// The caller must hold the lock. Builds the view from the current state, or nothing without a tab.
std::optional<FilesTabVM> Files::build_locked(std::chrono::sys_seconds now) {
  if (!tab) return std::nullopt;
  FilesTabVM vm{.id = tab->container, .loading = tab->loading, .error = tab->error, .notice = tab->notice,
                .selection = tab->selection};
  if (tab->listing) vm.listing = present_listing(*tab->listing, now);
  vm.fileLinks.assign(tab->file_links.begin(), tab->file_links.end());  // a set of texts: byte order
  // Walks backwards, so the transfer added last comes first; those of other containers are left
  // out.
  for (auto it = transfers.rbegin(); it != transfers.rend(); ++it)
    if (it->container == tab->container) vm.transfers.push_back(transfer_row(*it));
  if (clash) vm.clash = clash_view(*clash);
  return vm;
}

// Sends the view if its text differs from the last one sent. Building, comparing and emitting
// happen under one lock, so two threads cannot send their texts in the wrong order.
void Files::publish() {
  std::lock_guard guard(lock);
  auto vm = build_locked(now_seconds());
  if (!vm) return;
  std::string text = json::write_compact(*vm);
  if (last_sent && *last_sent == text) return;
  if (emit_) emit_("files", text);
  last_sent = std::move(text);
}

namespace {

// The parameters are taken by value so that they live in the coroutine while it is suspended; the
// shared pointer also keeps the list function it refers to alive.
Task<void> load_listing_task(std::shared_ptr<Files> files, Load load) {
  const ListFolder& list = files->list_folder();
  auto listing = list(load.container, load.path);
  Result<Listing> result = co_await std::move(listing);
  files->store_listing(load, result);
}

}  // namespace

void load_listing(const std::shared_ptr<Files>& files, const std::string& path, bool follows_link) {
  auto load = files->begin_load(path, follows_link);
  if (!load) return;
  // Sends the loading state before the task starts, so that it is shown while the folder is being
  // read.
  files->publish();
  runtime::spawn(load_listing_task(files, std::move(*load)));
}

// Runs without end and keeps the Files object alive meanwhile. The view is built after the 100 ms
// pause, so every change stored during the pause is part of the one send.
Task<void> publish_files_debounced(std::shared_ptr<Files> files) {
  for (;;) {
    co_await files->changed.wait();
    co_await runtime::sleep_for(std::chrono::milliseconds(100));
    files->publish();
  }
}

}  // namespace pemrow::files
