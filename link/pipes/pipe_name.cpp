/*
 * Builds the path texts of pipes. pipe_path asks for the root's own suffix first and falls back to
 * the user's, so only the default root's pipes are told apart by user; when there is neither, the
 * name follows the prefix directly.
 */
#include "link/pipes/pipe_name.h"

#include "link/pipes/data_root.h"
#include "platform/sha256.h"
#include "platform/user.h"

namespace pemrow::pipes {

std::string pipe_suffix_of(std::string_view text) {
  auto digest = platform::sha256(text);
  static constexpr char hex[] = "0123456789abcdef";
  std::string suffix;
  // Each byte gives two digits, high half first: 0xba becomes 'b' (11) and then 'a' (10).
  for (int i = 0; i < 4; ++i) {
    suffix += hex[digest[i] >> 4];
    suffix += hex[digest[i] & 15];
  }
  return suffix;
}

// A failed lookup becomes none and its error is dropped.
std::optional<std::string> user_suffix_of(const Result<std::string>& sid) {
  if (!sid) return std::nullopt;
  return pipe_suffix_of(*sid);
}

std::optional<std::string> user_pipe_suffix() {
  // Thread-safe once-only initialisation; a failure is kept as none and not retried.
  static const std::optional<std::string> suffix = user_suffix_of(platform::current_user_sid());
  return suffix;
}

std::string pipe_path_with_suffix(const std::optional<std::string>& suffix, std::string_view name) {
  std::string path = "\\\\.\\pipe\\pemrow-";
  if (suffix) {
    path += *suffix;
    path += '-';
  }
  path += name;
  return path;
}

std::string pipe_path(const std::filesystem::path& root, std::string_view name) {
  auto suffix = root_pipe_suffix(root);
  if (!suffix) suffix = user_pipe_suffix();
  return pipe_path_with_suffix(suffix, name);
}

}  // namespace pemrow::pipes
