#pragma once
// What the shell's GTK side and the bridge's records share: how a reply slot is answered and how a
// channel message reaches its page. Not for use outside platform/shell.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/shell/bridge.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace pemrow::shell {

struct Reply::Slot {
  // Runs on the main thread with the outcome: ok and a JSON text, or not ok and an error text.
  std::function<void(bool ok, std::string text)> deliver;
  std::mutex lock;
  bool answered = false;
  ~Slot();
  void answer(bool ok, std::string text);
};

struct Channel::State {
  std::uint64_t id = 0;
  std::string window;
  std::mutex lock;
  std::uint64_t next_seq = 0;
  bool closed = false;
};

// Answers a page's pull of the byte channel `id_text` (main thread).
void serve_byte_pull(WebKitURISchemeRequest* request, const std::string& window, std::string_view id_text);
// The window's page has gone (a new document, or the window itself): its byte channels keep
// nothing more and hold no sender up.
void forget_byte_channels(const std::string& window);

// Evaluates a script in the page of a window, on the main thread, in posting order.
void post_script(const std::string& window, std::string script);

}  // namespace pemrow::shell
