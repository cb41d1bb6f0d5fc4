#pragma once
// A change notification on a whole folder tree (file names, sizes and last writes anywhere below
// it) that a stop event can interrupt: what FindFirstChangeNotificationW with a subtree watch and
// WaitForMultipleObjects give on Windows. One thread waits on it; the stop event may be set from
// any thread.

#include <filesystem>
#include <memory>

#include "core/error/error.h"
#include "platform/handle.h"

namespace pemrow::platform {

// A manual-reset event: once set it stays set, and every wait after that sees it.
class StopEvent {
 public:
  static Result<std::shared_ptr<StopEvent>> create();
  void set();
  NativeHandle handle() const { return handle_.get(); }

 private:
  explicit StopEvent(OwnedHandle handle) : handle_(std::move(handle)) {}
  OwnedHandle handle_;
};

class FolderChanges {
 public:
  // Starts watching `folder` and every folder below it, including those created later.
  static Result<std::unique_ptr<FolderChanges>> open(const std::filesystem::path& folder);
  ~FolderChanges();
  FolderChanges(const FolderChanges&) = delete;
  FolderChanges& operator=(const FolderChanges&) = delete;

  enum class Wake { changed, stopped, failed };
  // Blocks until something below the folder changed or `stop` is set (stop wins a tie).
  Wake wait(const StopEvent& stop);
  // Takes in the changes that woke the last wait, so that the next wait blocks until a new one:
  // any number of changes before this call count as one.
  Status rearm();

 private:
  struct Impl;
  explicit FolderChanges(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pemrow::platform
