/*
 * Turns a command's error reply into a CliError: the structured error if one can be read,
 * otherwise the trimmed text.
 */
#include "app-windows/settings_resources/records/config_records.h"

#include "core/json/value.h"

namespace pemrow {

CliError CliError::from_reply(std::string_view reply) {
  if (auto parsed = json::parse(reply); parsed && parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && (error->is_object() || error->is_array()))
      if (auto read = json::read_value<CliError>(*error)) return std::move(*read);
  }
  constexpr std::string_view space = " \t\n\r\f\v";
  std::size_t begin = reply.find_first_not_of(space);
  std::size_t end = reply.find_last_not_of(space);
  // Blank text has no first non-space character, so begin is npos and the message is empty.
  std::string message = begin == std::string_view::npos ? "" : std::string(reply.substr(begin, end - begin + 1));
  return CliError{.code = "error", .message = std::move(message)};
}

}  // namespace pemrow
