#pragma once
// A pipe server that answers every connection with a scripted reply, for the faults a real
// supervisor cannot be made to show (odd error bodies, replies cut short, slow chunks). It records
// each request it received, exactly as the bytes came.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/handle.h"

namespace pemrow::testing {

struct ScriptedReply {
  // Written one after the other, with `pause` before each but the first; then the connection is
  // closed.
  std::vector<std::string> chunks;
  std::chrono::milliseconds pause{0};
  // Before this chunk the server holds until the test calls `release`, so a test can act while a
  // reply is known to be cut at that point.
  std::optional<size_t> hold_before;
};

// One chunk of a chunked body.
std::string http_chunk(std::string_view data);

// A whole reply with a content-length body.
ScriptedReply http_reply(int status, std::string body, std::string extra_headers = "");

class FakePipeServer {
 public:
  // Connection n gets replies[n], the last one again when there are fewer.
  FakePipeServer(std::string pipe_path, std::vector<ScriptedReply> replies);
  ~FakePipeServer();

  std::vector<std::string> requests() const;
  const std::string& pipe_path() const { return pipe_path_; }

  // True while the server holds a reply and the client has read every byte sent before the hold
  // (none is left in the connection).
  bool holding_and_read() const;
  // Lets a held reply go on.
  void release();

 private:
  void serve();
  // Waits for `release`; false when the server is being dropped instead.
  bool hold(int client);

  std::string pipe_path_;
  std::vector<ScriptedReply> replies_;
  platform::OwnedHandle listener_;
  platform::OwnedHandle wake_read_, wake_write_;
  platform::OwnedHandle release_read_, release_write_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  int held_client_ = -1;
  std::thread thread_;
};

}  // namespace pemrow::testing
