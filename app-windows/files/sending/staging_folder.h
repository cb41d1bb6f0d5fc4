#pragma once
// The folder in which transfers keep their archives while they travel. The system's temporary
// folder is shared by every user here, so each user gets a folder of their own there: created
// owner-only, never through a link, and refused when someone else made it first.

#include <string>
#include <string_view>

#include "core/error/error.h"
#include "platform/file_tree.h"

namespace pemrow::files {

struct StagingFolder {
  std::string path;
  platform::FolderHandle handle;
};

// "<temporary folder>/<name>-<uid>", made when missing.
Result<StagingFolder> open_staging_folder(std::string_view name);

// A new staging file in `folder`, "<32 random hex digits><suffix>", created owner-only; removed
// again when the returned guard is dropped.
class StagingFile {
 public:
  static Result<StagingFile> create(const StagingFolder& folder, std::string_view suffix);
  StagingFile(StagingFile&&) noexcept;
  StagingFile& operator=(StagingFile&&) = delete;
  ~StagingFile();

  const std::string& path() const { return path_; }
  platform::OwnedHandle& handle() { return handle_; }

 private:
  StagingFile(const StagingFolder& folder, std::string name, platform::OwnedHandle handle);
  int folder_ = -1;
  std::string name_;
  std::string path_;
  platform::OwnedHandle handle_;
};

// 16 random bytes as 32 lower-case hex digits.
std::string random_hex_name();

}  // namespace pemrow::files
