/*
 * Carries one upload from the look into the target folder to the final state of its row. A
 * coroutine finds the taken names, puts a question for them through Files, plans the split, packs
 * up to two archives in a local staging folder and sends the direct one before the in-place one.
 * Answers come back over a one-shot channel, and packing runs on the blocking pool so that it
 * doesn't hold up the coroutine's executor. The result is true when something was sent, false when
 * the answers left nothing to send, or the text of a failure; the row's state follows from it.
 */
#include "app-windows/files/upload_task.h"

#include <sys/stat.h>

#include <algorithm>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <optional>
#include <set>

#include "app-windows/files/sending/staging_folder.h"
#include "app-windows/files/upload/container_requests.h"
#include "app-windows/files/upload/replace_in_place.h"
#include "app-windows/files/upload/upload_archive.h"
#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"

namespace pemrow::files {
namespace {

using Outcome = std::expected<bool, std::string>;
using Failure = std::unexpected<std::string>;
using ReplyChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<ClashReply>)>;

// A question's one-shot reply. The slot may be copied around with its question; when the last
// copy goes (the question was replaced or removed) without an answer, the wait gets none.
struct ReplyState {
  explicit ReplyState(std::shared_ptr<ReplyChannel> channel) : channel(std::move(channel)) {}
  // A copy would send its own empty reply when it went, ending the wait while the question still
  // stands.
  ReplyState(const ReplyState&) = delete;
  ReplyState& operator=(const ReplyState&) = delete;
  std::shared_ptr<ReplyChannel> channel;
  // After an answer this does no harm: either the answer still fills the channel's single place
  // and this send fails, or the wait already has it and nobody reads this one.
  ~ReplyState() { channel->try_send(boost::system::error_code{}, std::nullopt); }
};

// Hands the question to Files and suspends until its reply slot is used or dropped; no value means
// that no answer will come.
Task<std::optional<ClashReply>> ask(Files& files, const std::string& folder, std::uint64_t transfer, const NextClash& clash) {
  // Room for one reply lets an answer given before the wait below begins be kept; without it
  // try_send would find no receiver and the answer would be lost.
  auto channel = std::make_shared<ReplyChannel>(runtime::executor(), 1);
  auto state = std::make_shared<ReplyState>(channel);
  files.ask_clash(ClashQuestion{.name = clash.name,
                                .existing_is_folder = clash.existing_is_folder,
                                .incoming_is_folder = clash.incoming_is_folder,
                                .folder = folder,
                                .transfer = transfer,
                                .reply = [state](ClashReply reply) { state->channel->try_send(boost::system::error_code{}, reply); },
                                .more = clash.more});
  // From here only the question's slot holds the state. Kept in this coroutine, it would outlive a
  // replaced question, its destructor would not run and the wait would never end.
  state.reset();
  boost::system::error_code ec;
  auto reply = co_await channel->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  if (ec) co_return std::nullopt;
  co_return reply;
}

// A built archive in the staging folder; its file goes when it is dropped.
struct StagedArchive {
  StagingFile file;
  // The names the items bear in the archive, in item order; the in-place replacement needs them
  // beside the archive's path.
  std::vector<std::string> names;
};

using BuildResult = std::expected<std::uint64_t, std::string>;

// Builds an archive on the blocking pool, where it cannot be stopped: the job owns everything it
// reads, so an upload cancelled meanwhile can go (its file is removed; the builder ends at its next
// check of the flag). A plain callback rather than runtime::offload, whose coroutine closure must
// hold nothing that needs destroying under g++ 12.
Task<BuildResult> build_on_pool(std::vector<UploadItem> items, std::string path, std::shared_ptr<std::atomic<bool>> cancel) {
  // Captures nothing: items, path and flag come in as arguments and are moved into the posted job,
  // which then owns them.
  auto initiate = [](auto handler, std::vector<UploadItem> items, std::string path, std::shared_ptr<std::atomic<bool>> cancel) {
    // Taken before the handler is moved into the job, since a moved-from handler could no longer
    // be asked for it.
    auto executor = boost::asio::get_associated_executor(handler);
    boost::asio::post(runtime::shared().blocking_pool(),
                      [handler = std::move(handler), executor, items = std::move(items), path = std::move(path),
                       cancel = std::move(cancel)]() mutable {
                        BuildResult built = tar_upload_sources(items, path, *cancel);
                        // Goes back to the coroutine's own executor, so that the upload doesn't
                        // resume on a thread of the blocking pool.
                        boost::asio::post(executor, [handler = std::move(handler), built = std::move(built)]() mutable {
                          std::move(handler)(std::move(built));
                        });
                      });
  };
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(BuildResult)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(items), std::move(path), std::move(cancel));
}

// Creates the file first and returns it with the names. If building fails, the file is dropped on
// return and so removed.
Task<std::expected<StagedArchive, std::string>> build_archive(const StagingFolder& folder, std::vector<UploadItem> items,
                                                              std::shared_ptr<std::atomic<bool>> cancel) {
  auto file = StagingFile::create(folder, ".tar");
  if (!file) co_return std::unexpected(short_text(file.error()));
  file->handle().reset();  // the builder writes it by its path
  std::vector<std::string> names;
  // Collected before the items are moved to the builder.
  for (const UploadItem& item : items) names.push_back(item.name);
  auto building = build_on_pool(std::move(items), file->path(), std::move(cancel));
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(built.error());
  co_return StagedArchive{std::move(*file), std::move(names)};
}

// Words a failed listing or probe through the same status texts as a failed send.
std::string listing_failure_text(const Error& error, const std::string& folder) {
  UploadFailure failure = upload_failure(error);
  return upload_status_message(failure.status, std::move(failure.message), folder);
}

}  // namespace

Task<Outcome> send_upload(std::shared_ptr<Files> files, UploadJob job, std::shared_ptr<std::atomic<bool>> cancel) {
  // These refer to the coroutine's own copy of the job, so they stay valid across every
  // suspension.
  const std::string& pipe = job.pipe;
  const std::string& container = job.container;
  const std::string& folder = job.folder;

  auto listed = co_await list_target_folder(pipe, container, folder);
  if (!listed) co_return Failure(listing_failure_text(listed.error(), folder));
  // Without known entries no source is probed, asked about or renamed; each goes to the plan under
  // its own name.
  const std::optional<KnownEntries>& known = *listed;

  // The clashes, one per taken name, in source order; the kind of every source that clashes.
  ClashCursor cursor;
  std::vector<UploadSource> sources;
  for (const std::string& path : job.sources) {
    // The kind is looked up only for a source that clashes; for the others the flag stays false.
    UploadSource source{path, false};
    if (known) {
      std::string name = source_name(path);
      auto probing = probe_target_entry(pipe, container, folder, name, *known);
      auto entry = co_await std::move(probing);
      if (!entry) co_return Failure(listing_failure_text(entry.error(), folder));
      if (*entry != TargetEntry::missing) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) co_return Failure(path + ": " + errno_error(errno).text);
        source.is_folder = S_ISDIR(info.st_mode);  // a link to a folder is a link
        // A second source of the same name adds no clash, so a folder /a/x and a file /b/x lead to
        // one question, which describes the folder. The file's own kind is still kept in its
        // source.
        bool first = std::none_of(cursor.clashes.begin(), cursor.clashes.end(),
                                  [&](const UploadClash& c) { return c.name == name; });
        if (first) cursor.clashes.push_back({name, *entry == TargetEntry::folder, source.is_folder});
      }
    }
    // Added whether it clashes or not, so that an index here is also the index in job.sources;
    // new_names is keyed by it.
    sources.push_back(std::move(source));
  }

  while (auto clash = next_clash(cursor)) {
    auto asking = ask(*files, folder, job.id, *clash);
    auto reply = co_await std::move(asking);
    // A lost question counts as a stop. Nothing has been built or sent yet, so this is no failure.
    if (!reply || reply->answer == Answer::stop) co_return false;
    cursor.by_name[clash->name] = reply->answer;
    cursor.index += 1;
    // This doesn't end the loop: even after replace for all, a container folder about to become a
    // file is asked about on its own.
    if (reply->all) cursor.for_all = reply->answer;
  }

  // Free names for the items kept beside what is there, one for each such source: free in the
  // folder and among the sources.
  std::map<std::size_t, std::string> new_names;
  if (known) {
    std::set<std::string> taken;
    // Starts with the names of all sources, skipped ones too: with "notes.txt" and "notes 2.txt"
    // both chosen, the first can't be renamed to the second.
    for (const std::string& path : job.sources) taken.insert(source_name(path));
    for (std::size_t i = 0; i < sources.size(); ++i) {
      std::string name = source_name(sources[i].path);
      auto answer = cursor.by_name.find(name);
      if (answer == cursor.by_name.end() || answer->second != Answer::keep_both) continue;
      // With "notes.txt" and "notes 2.txt" in the folder, two sources named notes.txt get "notes
      // 3.txt" and "notes 4.txt".
      for (std::uint64_t n = 2;; ++n) {
        std::string candidate = keep_both_name(name, sources[i].is_folder, n);
        if (taken.contains(candidate)) continue;
        auto probing = probe_target_entry(pipe, container, folder, candidate, *known);
        auto entry = co_await std::move(probing);
        if (!entry) co_return Failure(listing_failure_text(entry.error(), folder));
        if (*entry != TargetEntry::missing) continue;
        // The folder doesn't hold this name yet, so a probe for the next source would find it
        // free; the set is what keeps the two apart.
        taken.insert(candidate);
        new_names[i] = candidate;
        break;
      }
    }
  }

  auto planned = plan_upload_sources(sources, cursor.clashes, cursor.by_name, new_names);
  if (!planned) co_return Failure(i18n::translate_with_args("files.upload.sameName", {planned.error()}));
  const UploadPlan& plan = *planned;
  if (plan.direct.empty() && plan.in_place.empty()) co_return false;

  // Both archives are built before anything is sent: a failure here leaves the container as it was.
  auto staging = open_staging_folder("pemrow-uploads");
  if (!staging) co_return Failure(short_text(staging.error()));
  // Held until the coroutine ends, because the sends below read the archives by path and dropping
  // one removes its file.
  std::optional<StagedArchive> direct, in_place;
  if (!plan.direct.empty()) {
    auto building = build_archive(*staging, plan.direct, cancel);
    auto built = co_await std::move(building);
    if (!built) co_return Failure(built.error());
    direct.emplace(std::move(*built));
  }
  if (!plan.in_place.empty()) {
    auto building = build_archive(*staging, plan.in_place, cancel);
    auto built = co_await std::move(building);
    if (!built) co_return Failure(built.error());
    in_place.emplace(std::move(*built));
  }

  const std::uint64_t id = job.id;
  // Holds Files and the id by value; both sends report to the same row through it.
  UploadProgress progress = [files, id](std::uint64_t sent, std::uint64_t total) {
    files->update_transfer(id, Uploading{sent, total});
  };
  if (direct) {
    auto sending = put_upload_archive(pipe, container, folder, direct->file.path(), progress);
    auto sent = co_await std::move(sending);
    if (!sent) co_return Failure(upload_status_message(sent.error().status, sent.error().message, folder));
  }
  // Runs only once the direct archive has gone through, so a failed send leaves the entries of the
  // other kind unreplaced. Here a returned value is the failure, unlike the send above.
  if (in_place) {
    auto replacing = replace_in_place(pipe, container, folder, InPlaceArchive{in_place->file.path(), in_place->names}, progress);
    auto failed = co_await std::move(replacing);
    if (failed) co_return Failure(*failed);
  }
  co_return true;
}

Task<void> upload_task(std::shared_ptr<Files> files, UploadJob job, std::shared_ptr<std::atomic<bool>> cancel) {
  auto sending = send_upload(files, job, cancel);
  Outcome outcome = co_await std::move(sending);
  if (!outcome)
    files->update_transfer(job.id, Failed{outcome.error()});
  else if (*outcome)
    files->update_transfer(job.id, Done{i18n::translate_with_args("files.transfers.uploadedTo", {job.folder}), ""});
  else
    files->update_transfer(job.id, Cancelled{});
  // Done after a failure too, since the direct items may have arrived before the in-place step
  // failed. Skipped when the upload target has meanwhile moved to another container or folder.
  if (files->upload_target() == std::pair{job.container, job.folder}) load_listing(files, job.folder, false);
}

}  // namespace pemrow::files
