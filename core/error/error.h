#pragma once
// Failures as values. An operation returns its value or an Error: its own text and, for a
// context error, the failure underneath. The short form (own text) is what toasts show; the long
// form (the chain joined by ": ") is what diagnostics write.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace pemrow {

enum class ErrorKind {
  plain,
  http,               // a reply status the caller did not accept; `status` holds it
  permission_denied,  // for example a pipe served by another user
  system,             // an operating-system failure; `code` holds errno (or the Windows code)
};

struct Error {
  ErrorKind kind = ErrorKind::plain;
  std::string text;  // own text; for an HTTP error, the engine's message
  int status = 0;    // HTTP status, for ErrorKind::http
  int code = 0;      // system error code, for ErrorKind::system
  std::shared_ptr<const Error> cause;
};

// std::expected itself is not [[nodiscard]] in every standard library, so a dropped Result
// would pass without a word. This one is the same type under a name that carries the
// attribute: a failure is handled, or dropped with a (void) cast beside a comment saying why.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  using std::expected<T, Error>::operator=;
};
using Status = Result<void>;

Error make_error(std::string text);
Error http_error(int status, std::string message);
Error system_error(int code, std::string text);
// errno's text through strerror_r, as the system states it.
Error errno_error(int code);
Error permission_denied(std::string text);
// A context error: `context` names the failed step ("open {}", "run {}"), `cause` says why.
Error with_context(std::string context, Error cause);

std::string short_text(const Error& error);
std::string long_text(const Error& error);
// The first HTTP error in the chain, if any: callers recognise it by kind, wherever it sits.
const Error* find_http(const Error& error);

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> fail(std::string text) { return std::unexpected(make_error(std::move(text))); }

}  // namespace pemrow
