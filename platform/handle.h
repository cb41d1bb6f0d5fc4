#pragma once
// The operating system's handle to an open object: a file descriptor here, a HANDLE in the
// Windows backend.

namespace pemrow::platform {

#ifdef _WIN32
using NativeHandle = void*;  // HANDLE
inline constexpr NativeHandle invalid_handle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle invalid_handle = -1;
#endif

void close_handle(NativeHandle handle);

// Owns a handle and closes it when dropped.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(NativeHandle handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~OwnedHandle() { reset(); }

  NativeHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != invalid_handle; }
  NativeHandle release() {
    NativeHandle handle = handle_;
    handle_ = invalid_handle;
    return handle;
  }
  void reset(NativeHandle handle = invalid_handle) {
    if (handle_ != invalid_handle) close_handle(handle_);
    handle_ = handle;
  }

 private:
  NativeHandle handle_ = invalid_handle;
};

}  // namespace pemrow::platform
