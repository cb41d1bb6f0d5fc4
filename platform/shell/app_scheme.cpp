/*
 * Answers the requests pages make on the app's own URI scheme. A request passes through serve,
 * which first ties it to a known window, then tries the two command prefixes and last the assets.
 * Its refusals, misses and assets all leave through finish_bytes, and the configured content
 * security policy goes out with assets only.
 */
#include "platform/shell/shell_impl.h"

#include <libsoup/soup.h>

namespace pemrow::shell {

std::string page_uri(const std::string& page) {
  std::string uri(app_origin);
  uri += '/';
  uri += page;
  return uri;
}

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  std::string_view text(uri);
  // The closing slash keeps out a longer host that merely begins with the origin's text.
  std::string prefix = std::string(app_origin) + "/";
  return text.starts_with(prefix);
}

void Shell::Impl::finish_bytes(WebKitURISchemeRequest* request, guint status, std::string bytes,
                                      const std::string& content_type, const std::string& csp) {
  gsize size = bytes.size();
  // g_bytes_new copies, so the response does not depend on `bytes` after this function returns.
  GBytes* data = g_bytes_new(bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  // The stream holds its own reference to the data, so ours can go.
  g_bytes_unref(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // WebKit takes the content type from the header list once headers are set, so it goes there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void Shell::Impl::serve(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* window = view ? find_view(view) : nullptr;
  // Checked before the path, so a view without a window reaches neither commands nor assets.
  if (!window) {
    finish_bytes(request, 403, "forbidden", "text/plain; charset=utf-8", "");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (path.starts_with("/ipc/")) {
    // 5 is the length of "/ipc/": "/ipc/open" gives the command "open".
    serve_raw_command(request, *window, path.substr(5), method ? method : "");
    return;
  }
  if (path.starts_with("/ipc-bytes/")) {
    // 11 is the length of "/ipc-bytes/". The view points into `path`, which lives only until this
    // call returns.
    serve_byte_pull(request, window->label, std::string_view(path).substr(11));
    return;
  }
  std::optional<Asset> asset = look_up(path);
  if (!asset) {
    finish_bytes(request, 404, "not found", "text/plain; charset=utf-8", "");
    return;
  }
  finish_bytes(request, 200, std::move(asset->bytes), asset->content_type, config.content_security_policy);
}

// A missing key falls back to the page keys, last of all the main page.
std::optional<Asset> Shell::Impl::look_up(const std::string& path) {
  if (!config.assets) return std::nullopt;
  // For "/settings" the order is "/settings", "/settings.html", "/settings/index.html",
  // "/index.html", so a 404 means that even the main page is absent.
  for (const std::string& key : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (auto asset = config.assets(key)) return asset;
  }
  return std::nullopt;
}

}  // namespace pemrow::shell
