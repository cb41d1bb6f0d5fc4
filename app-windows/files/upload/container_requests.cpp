#include "app-windows/files/upload/container_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>

#include <nlohmann/json.hpp>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/request_with_body.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "platform/handle.h"

namespace pemrow::files {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

// The mode word's type bits, as the supervisor reports them.
constexpr std::uint32_t folder_bit = 1u << 31;
constexpr std::uint32_t link_bit = 1u << 27;

constexpr std::size_t piece_size = 256 * 1024;
constexpr int inspections = 600;
constexpr auto inspection_pause = std::chrono::milliseconds(100);

// How long a command may run before it counts as hung: the time its polls would have taken.
constexpr std::chrono::milliseconds shipped_command_limit = inspections * inspection_pause;
std::atomic<std::chrono::milliseconds::rep> command_limit_ms = shipped_command_limit.count();

// Starts the exec attached and reads its output to the end, which is the end of its process. The
// connection lives in this frame: a cancelled read closes it.
Task<Status> run_attached(const std::string& pipe, const std::string& exec) {
  nlohmann::json start = nlohmann::json::object();
  start["Detach"] = false;
  start["Tty"] = false;
  auto starting = pipes::request(pipe, "POST", exec + "/start", std::move(start));
  auto started = co_await std::move(starting);
  if (!started) co_return fail(started.error());
  std::string output;
  for (;;) {
    output.clear();
    auto more = co_await pipes::read_more(*started, output);
    if (!more) co_return fail(more.error());
    if (!*more) co_return Status{};
  }
}

std::string files_target(const std::string& container, const std::string& path, int limit) {
  return "/pemrow/containers/" + text::percent_encode(container) + "/files?path=" + text::percent_encode(path) +
         "&limit=" + std::to_string(limit);
}

constexpr int clash_listing_limit = 10000;

// Byte order, a shorter name first when it is a prefix of the other: the supervisor's order.
bool at_or_before(const std::string& name, const std::string& last) {
  return std::string_view(name).compare(last) <= 0;
}

// An integer that fits 64 signed bits; anything else is no exit code.
std::optional<std::int64_t> exit_code_of(const nlohmann::json& inspect) {
  auto code = inspect.find("ExitCode");
  if (code == inspect.end()) return std::nullopt;
  if (code->is_number_unsigned()) {
    if (code->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(code->get<std::uint64_t>());
  }
  if (code->is_number_integer()) return code->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

KnownEntries known_entries(const Listing& listing) {
  KnownEntries known;
  for (const Entry& entry : listing.entries) {
    TargetEntry kind = (entry.mode & folder_bit) ? TargetEntry::folder
                       : (entry.mode & link_bit) ? TargetEntry::link
                                                 : TargetEntry::not_folder;
    known.kinds.emplace(entry.name, kind);
  }
  if (listing.truncated && !listing.entries.empty()) known.last = listing.entries.back().name;
  return known;
}

UploadFailure upload_failure(const Error& error) {
  if (const Error* http = find_http(error)) return {http->text, static_cast<unsigned>(http->status)};
  return {short_text(error), std::nullopt};
}

Task<Result<std::optional<KnownEntries>>> list_target_folder(std::string pipe, std::string container, std::string folder) {
  auto listing = pipes::get_json<Listing>(pipe, files_target(container, folder, clash_listing_limit));
  auto listed = co_await std::move(listing);
  if (listed) co_return known_entries(*listed);
  const Error* http = find_http(listed.error());
  if (http && (http->status == 400 || http->status == 404 || http->status == 409)) co_return std::nullopt;
  co_return fail(listed.error());
}

std::optional<TargetEntry> known_entry(const KnownEntries& known, const std::string& name) {
  if (auto it = known.kinds.find(name); it != known.kinds.end()) return it->second;
  if (!known.last || at_or_before(name, *known.last)) return TargetEntry::missing;
  return std::nullopt;
}

std::string join_container_path(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

Task<Result<TargetEntry>> probe_target_entry(std::string pipe, std::string container, std::string folder,
                                             std::string name, const KnownEntries& known) {
  if (auto answer = known_entry(known, name)) co_return *answer;
  auto probing = pipes::get_json<Listing>(pipe, files_target(container, join_container_path(folder, name), 1));
  auto probed = co_await std::move(probing);
  if (probed) co_return TargetEntry::folder;
  if (const Error* http = find_http(probed.error())) {
    if (http->status == 404) co_return TargetEntry::missing;
    if (http->status == 400 && http->text.starts_with("not a directory")) co_return TargetEntry::not_folder;
  }
  co_return fail(probed.error());
}

Task<std::expected<void, UploadFailure>> put_upload_archive(std::string pipe, std::string container,
                                                            std::string folder, std::string archive,
                                                            UploadProgress progress) {
  using Failure = std::unexpected<UploadFailure>;
  // The length read from the opened file is the one announced: the body is that file's bytes. A
  // local staging file opens at once; this stays on the task's thread.
  auto open = [&archive]() -> Result<std::pair<platform::OwnedHandle, std::uint64_t>> {
    platform::OwnedHandle file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return fail(errno_error(errno));
    struct stat info;
    if (::fstat(file.get(), &info) != 0) return fail(errno_error(errno));
    return std::pair{std::move(file), static_cast<std::uint64_t>(info.st_size)};
  };
  auto opened = open();
  if (!opened) co_return Failure(upload_failure(opened.error()));
  auto [file, total] = std::move(*opened);
  progress(0, total);

  std::uint64_t sent = 0;
  const int fd = file.get();
  pipes::BodyPull pull = [fd, &sent, total, &progress](std::string& into) -> Result<bool> {
    into.resize(piece_size);
    ssize_t n;
    do n = ::read(fd, into.data(), into.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail(errno_error(errno));
    into.resize(static_cast<std::size_t>(n));
    if (n == 0) return false;
    sent += static_cast<std::uint64_t>(n);
    progress(sent, total);
    return true;
  };
  std::string target = "/containers/" + text::percent_encode(container) + "/archive?path=" + text::percent_encode(folder);
  auto sending = pipes::request_with_body(pipe, "PUT", std::move(target), "application/x-tar", total, std::move(pull));
  auto reply = co_await std::move(sending);
  if (!reply) co_return Failure(upload_failure(reply.error()));
  auto body = co_await pipes::read_body(*reply);
  if (!body) co_return Failure(upload_failure(body.error()));
  // "Not modified" is no success here: nothing says the archive was written.
  if (reply->status == 304) co_return Failure(UploadFailure{pipes::error_message(*body), 304u});
  co_return std::expected<void, UploadFailure>{};
}

std::string upload_status_message(std::optional<unsigned> status, std::string message, const std::string& folder) {
  if (!status) return message;
  if (!message.ends_with('.')) message += '.';
  switch (*status) {
    case 400: return i18n::translate_with_args("files.upload.refused", {message});
    case 403: return i18n::translate_with_args("files.upload.readOnly", {folder, message});
    case 404: return i18n::translate_with_args("files.upload.missing", {folder, message});
    case 409: return i18n::translate_with_args("files.upload.unavailable", {message});
    default: return i18n::translate_with_args("files.upload.failedPartway", {message});
  }
}

Task<Result<std::optional<std::int64_t>>> run_in_container(std::string pipe, std::string container,
                                                           std::vector<std::string> command, std::string label) {
  // Started attached and read to its end: the engine here keeps a detached exec marked running
  // after its process has gone, so its exit code would never be read.
  nlohmann::json create = nlohmann::json::object();
  create["Cmd"] = command;
  create["AttachStdout"] = true;
  create["AttachStderr"] = true;
  auto creating = pipes::post_json<nlohmann::json>(pipe, "/containers/" + text::percent_encode(container) + "/exec",
                                                   std::move(create));
  auto created = co_await std::move(creating);
  if (!created) co_return fail(created.error());
  std::string exec_id;
  if (auto id = created->find("Id"); id != created->end() && id->is_string()) exec_id = id->get<std::string>();
  const std::string exec = "/exec/" + text::percent_encode(exec_id);

  // A command that never ends (or an engine that never ends its output) would hold the upload's
  // row for ever: past the limit its connection is closed and the command counts as unfinished.
  auto ran = co_await (run_attached(pipe, exec) || runtime::sleep_for(std::chrono::milliseconds(command_limit_ms.load())));
  if (ran.index() == 1) co_return fail(label + " did not finish");
  if (!std::get<0>(ran)) co_return fail(std::get<0>(ran).error());

  for (int i = 0; i < inspections; ++i) {
    auto inspecting = pipes::get_json<nlohmann::json>(pipe, exec + "/json");
    auto inspected = co_await std::move(inspecting);
    if (!inspected) co_return fail(inspected.error());
    auto running = inspected->find("Running");
    if (running != inspected->end() && running->is_boolean() && running->get<bool>()) {
      co_await runtime::sleep_for(inspection_pause);
      continue;
    }
    co_return exit_code_of(*inspected);
  }
  co_return fail(label + " did not finish");
}

#if PEMROW_TEST_HOOKS
void set_command_limit(std::optional<std::chrono::milliseconds> limit) {
  command_limit_ms = limit.value_or(shipped_command_limit).count();
}
#endif

Task<void> remove_upload_staging(std::string pipe, std::string container, std::string staging) {
  std::string label = "rm -rf " + staging;
  std::vector<std::string> command = {"rm", "-rf", "--", staging};
  auto removing = run_in_container(std::move(pipe), std::move(container), std::move(command), std::move(label));
  auto removed = co_await std::move(removing);
  (void)removed;  // nothing is shown: the upload has already reported its outcome
}

}  // namespace pemrow::files
