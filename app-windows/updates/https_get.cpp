/*
 * Runs one blocking curl transfer that two callbacks can end early. collect gathers the body up to
 * the cap, and watch measures progress against the limit. Each leaves its reason in a struct on
 * the stack of https_get, because curl itself reports only a general abort. https_get reads those
 * reasons after the transfer, before it looks at curl's own code.
 */
#include "app-windows/updates/https_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/libraries.h"

namespace pemrow::updates {
namespace {

// The client's TLS runs on libcrypto on the blocking pool: set up as the program loads, the library
// outlives the runtime's threads at exit (platform/libraries.h says why).
[[maybe_unused]] const bool libraries_set_up = (platform::set_up_libraries(), true);

// With max left at 0, the first byte of a body already ends the transfer.
struct Sink {
  std::string body;
  std::size_t max = 0;
  bool too_long = false;
};

// start must come from the same clock that watch reads later, or the elapsed time means nothing.
struct Watch {
  std::optional<TransferLimit> limit;
  SteadyClock clock;
  std::chrono::steady_clock::time_point start;
  std::optional<std::string> too_slow;
};

// Called by the client at least once a second and after every read: a non-zero answer ends the
// transfer.
int watch(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* w = static_cast<Watch*>(user);
  if (!w->limit) return 0;
  w->too_slow = over_limit(*w->limit, w->clock() - w->start, static_cast<std::uint64_t>(received));
  return w->too_slow ? 1 : 0;
}

// Returning fewer bytes than were offered makes curl stop with a write error. The cap is
// inclusive: with max 10 and 8 bytes held, 2 more are kept and 3 more are refused whole.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->max) {
    sink->too_long = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

Result<HttpsReply> https_get(const HttpsRequest& request) {
  static std::once_flag once;
  // curl's global set-up runs once per process, before the first handle, even when several threads
  // call at the same moment.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("the HTTP client cannot start");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  Sink sink{.max = request.max_body};
  Watch watched{.limit = request.limit,
                .clock = request.clock ? request.clock : SteadyClock([] { return std::chrono::steady_clock::now(); })};
  watched.start = watched.clock();
  char message[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // curl keeps only the pointer to this list, so it has to live until the transfer is over.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  // Keeps curl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends instead of holding its thread for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Below one byte a second for 60 seconds counts as stalled.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watch);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watched);
  // The progress callback is off by default; without this line watch would not be called.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  CURLcode code = curl_easy_perform(c);
  // The callbacks' reasons come first, since in both cases code holds an error too, with a less
  // telling text.
  if (watched.too_slow) return fail(*watched.too_slow);
  if (sink.too_long) return fail("the reply is larger than " + std::to_string(request.max_body) + " bytes");
  if (code != CURLE_OK) return fail(message[0] ? std::string(message) : std::string(curl_easy_strerror(code)));
  HttpsReply reply;
  // A status such as 404 is not a failure here: the caller gets it with the body and must judge
  // it.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(sink.body);
  return reply;
}

}  // namespace pemrow::updates
