/*
 * Builds errors of each kind and reads them back. The makers fill the own text and the field that
 * belongs to their kind; with_context links an existing error under a new one through `cause`.
 * long_text and find_http follow those links from the outermost error inwards until a null
 * `cause`.
 */
#include "core/error/error.h"

#include <cstring>

namespace pemrow {

Error make_error(std::string text) { return Error{.text = std::move(text)}; }

Error http_error(int status, std::string message) {
  return Error{.kind = ErrorKind::http, .text = std::move(message), .status = status};
}

Error system_error(int code, std::string text) {
  return Error{.kind = ErrorKind::system, .text = std::move(text), .code = code};
}

Error errno_error(int code) {
  char buffer[256];
#ifdef _WIN32
  strerror_s(buffer, sizeof buffer, code);
  const char* text = buffer;
#else
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
#endif
  return system_error(code, text);
}

Error permission_denied(std::string text) {
  return Error{.kind = ErrorKind::permission_denied, .text = std::move(text)};
}

// The new error has kind plain, so the cause's status or code is reached only through the chain.
Error with_context(std::string context, Error cause) {
  return Error{.text = std::move(context), .cause = std::make_shared<const Error>(std::move(cause))};
}

std::string short_text(const Error& error) { return error.text; }

std::string long_text(const Error& error) {
  std::string text = error.text;
  for (const Error* next = error.cause.get(); next; next = next->cause.get()) {
    text += ": ";
    text += next->text;
  }
  return text;
}

// The result points into `error` or its chain and must not outlive them.
const Error* find_http(const Error& error) {
  for (const Error* at = &error; at; at = at->cause.get())
    if (at->kind == ErrorKind::http) return at;
  return nullptr;
}

}  // namespace pemrow
