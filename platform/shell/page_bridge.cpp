/*
 * Carries messages between the pages and the program's command handler. A page's bridge message
 * either changes which events its window listens to or becomes a CommandMessage; a raw request
 * becomes one too, once its headers and body are gathered. Both go through dispatch, and the
 * answer comes back through a Reply slot whose deliver function holds the references it needs. In
 * the other direction, scripts are evaluated in a window's page to deliver events or ask a yes/no
 * question.
 */
#include "platform/shell/shell_impl.h"

#include <libsoup/soup.h>

namespace pemrow::shell {

namespace {

// 1 << 20 is 1048576 bytes; a body of exactly that size is accepted, one byte more is answered
// with 413.
constexpr std::size_t raw_body_limit = 1 << 20;

}  // namespace

// `payload_json` is pasted in as it stands, so it must already be valid JSON, while the event name
// is quoted here: saved with {"n":1} ends in .event("saved",{"n":1}). The leading test makes the
// script do nothing in a page without the bridge.
std::string event_script(const std::string& event, const std::string& payload_json) {
  return "window.__PEMROW_IPC__&&window.__PEMROW_IPC__.event(" + nlohmann::json(event).dump() + "," + payload_json + ")";
}

void Shell::Impl::evaluate(Window& window, const std::string& script) {
  webkit_web_view_evaluate_javascript(window.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Runs a script whose value is a boolean and hands it on; a failed script (a page without the
// bridge, one that is going away) counts as false.
void Shell::Impl::ask_page(Window& window, const std::string& script, std::function<void(bool)> answer) {
  webkit_web_view_evaluate_javascript(
      window.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy made below, so it is freed after the one call.
        std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        bool yes = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        (*answer)(yes);
      },
      new std::function<void(bool)>(std::move(answer)));
}

// A missing handler and one that returns false both give the unknown-command error; one that
// returns true has taken over the reply.
void Shell::Impl::dispatch(CommandMessage message) {
  if (!config.commands || !config.commands(message)) {
    message.reply.error(unknown_command_error(message.name));
  }
}

void Shell::Impl::on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* script_reply) {
  Window* window = find_content(content);
  JSCContext* js = jsc_value_get_context(value);
  // On success `text` must already be JSON; on failure it is plain text and gets quoted here: null
  // gives {"ok":null}, while the error text no gives {"err":"no"}.
  auto answer_now = [&](bool ok, const std::string& text) {
    std::string body = ok ? "{\"ok\":" + text + "}" : "{\"err\":" + nlohmann::json(text).dump() + "}";
    JSCValue* result = jsc_value_new_string(js, body.c_str());
    webkit_script_message_reply_return_value(script_reply, result);
    g_object_unref(result);
  };
  // Only the app's own pages get the bridge: navigation elsewhere is blocked, and this check
  // keeps it so should a page ever be somewhere else.
  if (!window || !is_app_uri(webkit_web_view_get_uri(window->view))) {
    answer_now(false, "commands are only accepted from the app's own pages");
    return;
  }
  nlohmann::json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    // Parsing without exceptions turns bad text into a discarded value, which is not an object, so
    // it falls into the malformed case below, as does a message that is not a string.
    message = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
    answer_now(false, "malformed bridge message");
    return;
  }
  const std::string kind = message["kind"].get<std::string>();
  if (kind == "listen" || kind == "unlisten") {
    if (!message.contains("event") || !message["event"].is_string()) {
      answer_now(false, "malformed bridge message");
      return;
    }
    std::string event = message["event"].get<std::string>();
    // Counts listeners per event: two listens and one unlisten leave 1, and the window keeps
    // getting it. At zero the entry must go, since emitting only checks that the key exists; a
    // stray unlisten reaches -1 and is erased too.
    int& count = window->listening[event];
    count += kind == "listen" ? 1 : -1;
    if (count <= 0) window->listening.erase(event);
    answer_now(true, "null");
    return;
  }
  if (kind != "invoke" || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer_now(false, "malformed bridge message");
    return;
  }
  // The reply may come after this function has returned, so the reply object and the context are
  // held here and released by `deliver`, which must therefore run just once.
  webkit_script_message_reply_ref(script_reply);
  g_object_ref(js);
  auto slot = std::make_shared<Reply::Slot>();
  slot->deliver = [script_reply, js](bool ok, std::string text) {
    std::string body = ok ? "{\"ok\":" + text + "}" : "{\"err\":" + nlohmann::json(text).dump() + "}";
    JSCValue* result = jsc_value_new_string(js, body.c_str());
    webkit_script_message_reply_return_value(script_reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(script_reply);
    g_object_unref(js);
  };
  nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
  if (!args.is_object()) args = nlohmann::json::object();
  dispatch(CommandMessage{.name = message["cmd"].get<std::string>(),
                          .window = window->label,
                          .args = std::move(args),
                          .reply = Reply(slot)});
}

// A raw command's body is read asynchronously: its stream may be fed by the loop this runs on,
// so a blocking read here could wait for itself.
struct Shell::Impl::RawRead {
  Impl* impl;
  WebKitURISchemeRequest* request;
  std::string window;
  std::string name;
  RawBody raw;
  std::vector<std::uint8_t> buffer;
};

void Shell::Impl::serve_raw_command(WebKitURISchemeRequest* request, Window& window, std::string name, std::string method) {
  if (method != "POST") {
    finish_bytes(request, 405, "method not allowed", "text/plain; charset=utf-8", "");
    return;
  }
  auto* read = new RawRead{this, request, window.label, std::move(name), {}, {}};
  // Keeps the request alive across the read and the command; finish_raw_command drops it after a
  // 413, `deliver` after the answer.
  g_object_ref(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* header_name = nullptr;
    const char* header_value = nullptr;
    while (soup_message_headers_iter_next(&iter, &header_name, &header_value)) {
      std::string key = header_name;
      for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
      read->raw.headers[key] = header_value;
    }
  }
  // Headers the page also put in the query, for a request whose own headers did not come through.
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr)) {
    if (const char* query = g_uri_get_query(uri)) {
      if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr)) {
        GHashTableIter iter;
        gpointer key = nullptr, value = nullptr;
        g_hash_table_iter_init(&iter, params);
        while (g_hash_table_iter_next(&iter, &key, &value)) {
          std::string name = static_cast<const char*>(key);
          for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
          // emplace leaves an existing key alone, so a real header wins over the query's copy;
          // both names are lower-cased, which makes X-Name and x-name the same key.
          read->raw.headers.emplace(name, static_cast<const char*>(value));
        }
        g_hash_table_unref(params);
      }
    }
    g_uri_unref(uri);
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    finish_raw_command(read, 0);
    return;
  }
  // One byte over the limit is enough to tell a body that is too large from one that just fits,
  // without reading the rest.
  read->buffer.resize(raw_body_limit + 1);
  g_input_stream_read_all_async(
      body, read->buffer.data(), read->buffer.size(), G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        gsize got = 0;
        g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &got, nullptr);
        auto* read = static_cast<RawRead*>(data);
        read->impl->finish_raw_command(read, got);
      },
      read);
  g_object_unref(body);
}

void Shell::Impl::finish_raw_command(RawRead* read, gsize got) {
  std::unique_ptr<RawRead> owned(read);
  // Copied out because `read` is freed on return, while the reply may come later.
  WebKitURISchemeRequest* request = read->request;
  if (got > raw_body_limit) {
    finish_bytes(request, 413, "request body too large", "text/plain; charset=utf-8", "");
    g_object_unref(request);
    return;
  }
  read->buffer.resize(got);
  read->raw.bytes = std::move(read->buffer);
  auto slot = std::make_shared<Reply::Slot>();
  slot->deliver = [request](bool ok, std::string text) {
    if (ok) {
      finish_bytes(request, 200, std::move(text), "application/json", "");
    } else {
      finish_bytes(request, 400, std::move(text), "text/plain; charset=utf-8", "");
    }
    g_object_unref(request);
  };
  dispatch(CommandMessage{.name = std::move(read->name), .window = std::move(read->window), .raw = std::move(read->raw),
                          .reply = Reply(slot)});
}

}  // namespace pemrow::shell
