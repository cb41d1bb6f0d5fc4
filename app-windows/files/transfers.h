#pragma once
// The transfer list of the files tab: its rows and the statuses their tasks report, a row's view,
// the text of a finished download, and the name-clash question an upload puts to the user.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app-windows/files/records/files_view.h"
#include "app-windows/files/upload/upload_plan.h"

namespace pemrow::files {

struct Downloading {
  std::uint64_t received = 0;
};
struct Uploading {
  std::uint64_t sent = 0;
  std::uint64_t total = 0;  // 0 until the archive's size is known
};
struct Done {
  std::string detail;
  std::string path;  // what Reveal selects: the saved item of a download, empty for an upload
};
struct Failed {
  std::string message;
};
struct Cancelled {};
using TransferStatus = std::variant<Downloading, Uploading, Done, Failed, Cancelled>;

// Stops a transfer's task from outside (see transfer_task.h); empty for a row without one.
using AbortTask = std::function<void()>;

struct Transfer {
  std::string container;
  std::string title;
  TransferStatus status;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t id = 0;
  AbortTask task;
  bool upload = false;
};

// The user's answer to one clash, and whether it holds for every clash that follows.
struct ClashReply {
  Answer answer = Answer::skip;
  bool all = false;
};
// Where the answer goes: called at most once; an upload that is gone ignores it.
using ClashReplySlot = std::function<void(ClashReply)>;

struct ClashQuestion {
  std::string name;
  bool existing_is_folder = false;
  bool incoming_is_folder = false;
  std::string folder;  // the target folder in the container
  std::uint64_t transfer = 0;
  ClashReplySlot reply;
  bool more = false;  // another clash follows, so the page offers "Apply to all"
};

// An upload's clashes and how far they are settled.
struct ClashCursor {
  std::vector<UploadClash> clashes;
  std::size_t index = 0;
  std::optional<Answer> for_all;
  std::map<std::string, Answer> by_name;
};

struct NextClash {
  std::string name;
  bool existing_is_folder = false;
  bool incoming_is_folder = false;
  bool more = false;
};

TransferVM transfer_row(const Transfer& transfer);
ClashVM clash_view(const ClashQuestion& question);
// The next clash to ask about; clashes the answer for all settles are recorded on the way. The
// clash returned is not advanced past: the caller records the user's answer.
std::optional<NextClash> next_clash(ClashCursor& cursor);
// The row text of a saved download.
std::string saved_text(const std::string& path, std::uint64_t skipped, std::uint64_t renamed);

}  // namespace pemrow::files
