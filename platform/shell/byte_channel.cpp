#include "platform/shell/byte_channel.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/shell/bridge_internal.h"
#include "platform/shell/main_thread.h"

namespace pemrow::shell {

namespace {

// The messages on their way to one page, kept by the channel's copies and, until the page has
// taken everything after the close, by the registry that the page's pulls look in.
struct Queue {
  std::uint64_t id = 0;
  std::string window;
  std::mutex lock;
  std::deque<std::string> frames;  // each message behind its length
  std::size_t queued = 0;          // bytes in `frames`
  bool closed = false;
  bool gone = false;  // the page that made the channel has gone: nothing more is kept for it
  WebKitURISchemeRequest* waiting = nullptr;  // a pull that found nothing queued, one reference held
  std::vector<std::function<void()>> wakes;
};

// The open channels of each window's current page, by the page's id for them.
struct Registry {
  std::mutex lock;
  std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<Queue>> channels;
};

Registry& registry() {
  static Registry r;
  return r;
}

// A closed channel whose page has had everything leaves the registry: a later pull finds the end.
void unregister(const std::shared_ptr<Queue>& queue) {
  std::lock_guard guard(registry().lock);
  auto it = registry().channels.find({queue->window, queue->id});
  if (it != registry().channels.end() && it->second == queue) registry().channels.erase(it);
}

// 200 with a batch of frames; 410 once the channel has ended (the page stops pulling).
void answer(WebKitURISchemeRequest* request, std::string body, guint status) {
  auto* owned = new std::string(std::move(body));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            +[](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  const gsize size = g_bytes_get_size(data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  // WebKit takes the content type from the header list once headers are set, so it goes there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(request);
}

void answer_later(WebKitURISchemeRequest* request, std::string body, guint status) {
  post_to_main([request, body = std::move(body), status]() mutable { answer(request, std::move(body), status); });
}

// Takes whole frames off the front, up to the batch size but at least one (lock held). The wakes
// are handed out once the queue has fallen below its limit.
std::string take_batch(Queue& queue, std::vector<std::function<void()>>& wakes) {
  std::string batch;
  while (!queue.frames.empty() &&
         (batch.empty() || batch.size() + queue.frames.front().size() <= byte_channel_batch + 4)) {
    queue.queued -= queue.frames.front().size();
    if (batch.empty()) {
      batch = std::move(queue.frames.front());
    } else {
      batch += queue.frames.front();
    }
    queue.frames.pop_front();
  }
  if (queue.queued < byte_channel_limit) wakes.swap(queue.wakes);
  return batch;
}

void run(std::vector<std::function<void()>>& wakes) {
  for (auto& wake : wakes) wake();
}

void close_queue(const std::shared_ptr<Queue>& queue) {
  std::vector<std::function<void()>> wakes;
  bool drained = false;
  {
    std::lock_guard guard(queue->lock);
    if (queue->closed) return;
    queue->closed = true;
    wakes.swap(queue->wakes);
    drained = queue->frames.empty();
    if (queue->waiting) answer_later(std::exchange(queue->waiting, nullptr), {}, 410);
  }
  if (drained) unregister(queue);
  run(wakes);
}

void forget_queue(Queue& queue) {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard guard(queue.lock);
    queue.gone = true;
    queue.frames.clear();
    queue.queued = 0;
    wakes.swap(queue.wakes);
    if (queue.waiting) answer_later(std::exchange(queue.waiting, nullptr), {}, 410);
  }
  run(wakes);
}

}  // namespace

struct ByteChannel::State {
  std::shared_ptr<Queue> queue;
  ~State() { close_queue(queue); }
};

void ByteChannel::send(std::string_view bytes) const {
  Queue& queue = *state_->queue;
  std::string frame(4 + bytes.size(), '\0');
  const auto length = static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  std::copy(bytes.begin(), bytes.end(), frame.begin() + 4);
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard guard(queue.lock);
    if (queue.closed || queue.gone) return;
    queue.queued += frame.size();
    queue.frames.push_back(std::move(frame));
    if (!queue.waiting) return;
    // Answered under the lock: a pull that comes meanwhile must find this batch already taken.
    answer_later(std::exchange(queue.waiting, nullptr), take_batch(queue, wakes), 200);
  }
  run(wakes);
}

bool ByteChannel::full(std::function<void()> wake) const {
  Queue& queue = *state_->queue;
  std::lock_guard guard(queue.lock);
  if (queue.closed || queue.gone || queue.queued < byte_channel_limit) return false;
  queue.wakes.push_back(std::move(wake));
  return true;
}

void ByteChannel::close() const { close_queue(state_->queue); }

Result<ByteChannel> byte_channel_argument(const CommandMessage& message, const std::string& key) {
  auto id = channel_id_argument(message, key, "__bytes__", "byte channel");
  if (!id) return fail(id.error());
  auto queue = std::make_shared<Queue>();
  queue->id = *id;
  queue->window = message.window;
  std::shared_ptr<Queue> replaced;
  {
    std::lock_guard guard(registry().lock);
    auto& slot = registry().channels[{queue->window, queue->id}];
    replaced = std::exchange(slot, queue);
  }
  // A page names each channel once, so an id met again belongs to a page that has gone.
  if (replaced) forget_queue(*replaced);
  auto state = std::make_shared<ByteChannel::State>();
  state->queue = std::move(queue);
  return ByteChannel(std::move(state));
}

void forget_byte_channels(const std::string& window) {
  std::vector<std::shared_ptr<Queue>> gone;
  {
    std::lock_guard guard(registry().lock);
    for (auto it = registry().channels.begin(); it != registry().channels.end();) {
      if (it->first.first == window) {
        gone.push_back(std::move(it->second));
        it = registry().channels.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& queue : gone) forget_queue(*queue);
}

void serve_byte_pull(WebKitURISchemeRequest* request, const std::string& window, std::string_view id_text) {
  g_object_ref(request);
  std::uint64_t id = 0;
  const auto parsed = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  std::shared_ptr<Queue> queue;
  if (parsed.ec == std::errc{} && parsed.ptr == id_text.data() + id_text.size()) {
    std::lock_guard guard(registry().lock);
    auto it = registry().channels.find({window, id});
    if (it != registry().channels.end()) queue = it->second;
  }
  if (!queue) {
    answer(request, {}, 410);
    return;
  }
  std::vector<std::function<void()>> wakes;
  std::string batch;
  WebKitURISchemeRequest* displaced = nullptr;
  bool drained = false;
  {
    std::lock_guard guard(queue->lock);
    if (!queue->frames.empty()) {
      batch = take_batch(*queue, wakes);
      drained = queue->closed && queue->frames.empty();
    } else if (!queue->closed && !queue->gone) {
      // One pull waits at a time; one that is displaced gets an empty batch and asks again.
      displaced = std::exchange(queue->waiting, request);
      request = nullptr;
    }
  }
  if (drained) unregister(queue);
  if (displaced) answer(displaced, {}, 200);
  if (request) {
    const guint status = batch.empty() ? 410 : 200;
    answer(request, std::move(batch), status);
  }
  run(wakes);
}

}  // namespace pemrow::shell
