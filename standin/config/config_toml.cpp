/*
 * Reads, checks and edits the settings file line by line instead of through a full TOML parser.
 * Reading and editing share one line splitter, so both agree on which lines are top-level
 * settings. Reading goes from bytes to hash to typed values and stops at the first problem, while
 * editing copies through the lines it does not change, even ones that reading would refuse.
 * Editing only returns text; storing it is a separate step that replaces the target file in one
 * move.
 */
#include "standin/config/config_toml.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include <fmt/format.h>

namespace pemrow::standin {
namespace {

// The order matters: parse_config reports the first absent key in this order.
constexpr std::array<std::string_view, 4> kKeys = {"cpus", "memory_gib", "disk_gib", "sync_binds"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The value part of a line without a trailing comment. Quoted strings may hold '#'.
std::string_view strip_comment(std::string_view value) {
  // Each quote flips the state, so `8  # trailing` is cut to `8` while `"x # y"` stays whole.
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"') quoted = !quoted;
    if (value[i] == '#' && !quoted) return trim(value.substr(0, i));
  }
  return trim(value);
}

std::optional<ConfigValue> parse_value(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  std::int64_t number = 0;
  const char* first = text.data();
  // from_chars does not accept a leading plus sign, so it is stepped over: `+4` reads as 4.
  if (!text.empty() && text.front() == '+') ++first;
  auto [end, ec] = std::from_chars(first, text.data() + text.size(), number);
  // The whole text must be used up, so `8x` is refused, as is a number too large for 64 bits.
  if (ec == std::errc() && end == text.data() + text.size() && first != end) return number;
  return std::nullopt;
}

struct Line {
  std::string key;        // empty for lines that set no top-level key
  // Points into the raw line given to split_line, so it must not be used once that string changes
  // or is gone.
  std::string_view value;
};

// Splits one line; `in_table` turns true at the first table header, after which no key is top-level.
std::variant<Line, std::string> split_line(std::string_view raw, bool& in_table) {
  std::string_view line = trim(raw);
  if (line.empty() || line.front() == '#') return Line{};
  if (line.front() == '[') {
    in_table = true;
    return Line{};
  }
  // The flag is never reset, so lines after the first header are neither checked nor reported,
  // even when they have no `=`.
  if (in_table) return Line{};
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::string("expected `key = value`");
  std::string_view key = trim(line.substr(0, eq));
  if (!is_bare_key(key)) return fmt::format("`{}` is not a plain key", key);
  return Line{std::string(key), strip_comment(line.substr(eq + 1))};
}

}  // namespace

std::string config_hash(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string hex;
  // Two digits per byte keep leading zeros, so the 32 digest bytes always give 64 characters.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::variant<MachineConfig, ConfigProblem> parse_config(std::string_view text) {
  MachineConfig config;
  std::set<std::string> seen;
  bool in_table = false;
  int number = 0;
  std::istringstream lines{std::string(text)};
  for (std::string raw; std::getline(lines, raw);) {
    ++number;
    auto split = split_line(raw, in_table);
    if (auto* problem = std::get_if<std::string>(&split)) {
      return ConfigProblem{ConfigProblem::Kind::invalid, fmt::format("config.toml line {}: {}", number, *problem), {}};
    }
    const Line& line = std::get<Line>(split);
    if (line.key.empty()) continue;
    // This runs before the test for our own keys, so a repeated foreign key is refused too.
    if (!seen.insert(line.key).second) {
      return ConfigProblem{ConfigProblem::Kind::invalid,
                           fmt::format("config.toml line {}: `{}` is set twice", number, line.key), line.key};
    }
    bool ours = false;
    for (auto key : kKeys) ours = ours || key == line.key;
    // The value of a foreign key is never parsed, so it may have any form, such as a string or an
    // array.
    if (!ours) continue;
    auto value = parse_value(line.value);
    bool want_bool = line.key == "sync_binds";
    // A value fails if it did not parse or if its type does not match the key: `memory_gib = true`
    // holds a bool where none is wanted. Passing this test is what makes the std::get calls below
    // unable to throw. Ranges are not checked here, so `cpus = 0` parses; find_limit_breach judges
    // that.
    if (!value || std::holds_alternative<bool>(*value) != want_bool) {
      return ConfigProblem{ConfigProblem::Kind::invalid,
                           fmt::format("config.toml line {}: `{}` must be {}", number, line.key,
                                       want_bool ? "true or false" : "a whole number"),
                           line.key};
    }
    if (line.key == "cpus") config.cpus = std::get<std::int64_t>(*value);
    if (line.key == "memory_gib") config.memory_gib = std::get<std::int64_t>(*value);
    if (line.key == "disk_gib") config.disk_gib = std::get<std::int64_t>(*value);
    if (line.key == "sync_binds") config.sync_binds = std::get<bool>(*value);
  }
  for (auto key : kKeys) {
    if (!seen.contains(std::string(key))) {
      return ConfigProblem{ConfigProblem::Kind::invalid, fmt::format("config.toml has no `{}`", key), std::string(key)};
    }
  }
  return config;
}

std::variant<ConfigFile, ConfigProblem> read_config(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // errno is saved at once, before a later call can change it. Only ENOENT counts as not
    // initialised; other failures are reported as unreadable.
    int code = errno;
    if (code == ENOENT) {
      return ConfigProblem{ConfigProblem::Kind::missing, "Pemrow is not initialised: config.toml is missing; run `pemrow init`", {}};
    }
    return ConfigProblem{ConfigProblem::Kind::unreadable,
                         fmt::format("read {}: {}", file.string(), short_text(errno_error(code))), {}};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  ConfigFile result{bytes.str(), {}, {}};
  // The hash covers the raw bytes, so an edit to a comment or to spacing changes it even when the
  // four values stay the same.
  result.hash = config_hash(result.text);
  auto parsed = parse_config(result.text);
  if (auto* problem = std::get_if<ConfigProblem>(&parsed)) return *problem;
  result.values = std::get<MachineConfig>(parsed);
  return result;
}

std::string apply_config_changes(std::string_view text, const std::map<std::string, ConfigValue>& changes) {
  auto render_value = [](const ConfigValue& v) {
    if (auto* b = std::get_if<bool>(&v)) return std::string(*b ? "true" : "false");
    return std::to_string(std::get<std::int64_t>(v));
  };
  std::string out;
  std::set<std::string> written;
  bool in_table = false;
  bool appended = false;
  std::istringstream lines{std::string(text)};
  // Adds the changes that no line has taken so far, in the map's alphabetical order. It runs once:
  // before the first table, or at the end of a file without tables.
  auto append_missing = [&] {
    for (const auto& [key, value] : changes) {
      if (!written.contains(key)) out += fmt::format("{} = {}\n", key, render_value(value));
    }
    appended = true;
  };
  for (std::string raw; std::getline(lines, raw);) {
    // split_line may set the flag, so the old value is kept to recognise the one line where the
    // first table begins.
    bool was_in_table = in_table;
    auto split = split_line(raw, in_table);
    // Missing top-level keys go before the first table, where TOML still reads them as top-level.
    if (in_table && !was_in_table) append_missing();
    // Null when the line could not be split; such a line is copied unchanged below.
    const Line* line = std::get_if<Line>(&split);
    if (line && !line->key.empty() && changes.contains(line->key)) {
      // The line is built anew, so a trailing comment on it is not kept.
      out += fmt::format("{} = {}\n", line->key, render_value(changes.at(line->key)));
      written.insert(line->key);
      continue;
    }
    out += raw;
    // getline removed the line break, so it is put back; a last line that had none gains one.
    out += '\n';
  }
  if (!appended) append_missing();
  return out;
}

std::string render_config(const MachineConfig& config) {
  return fmt::format(
      "# Machine settings of the Pemrow stand-in supervisor; change them with `pemrow config set`.\n"
      "cpus = {}\nmemory_gib = {}\ndisk_gib = {}\nsync_binds = {}\n",
      config.cpus, config.memory_gib, config.disk_gib, config.sync_binds ? "true" : "false");
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::path tmp = file;
  // The temporary name lies in the same folder, which keeps rename() within one filesystem, where
  // it swaps the file in one step: a reader sees the old content or the new, never a mixture.
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(with_context(fmt::format("write {}", tmp.string()), errno_error(errno)));
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may overwrite errno, so the write's error is saved first.
      int code = errno;
      ::close(fd);
      return fail(with_context(fmt::format("write {}", tmp.string()), errno_error(code)));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data is flushed before the rename, so that a crash does not leave the final name on
  // unwritten content. The descriptor is closed even if the flush failed, and the flush error is
  // the one reported.
  int synced = ::fsync(fd) == 0 ? 0 : errno;
  int closed = ::close(fd) == 0 ? 0 : errno;
  if (synced != 0 || closed != 0) {
    return fail(with_context(fmt::format("write {}", tmp.string()), errno_error(synced != 0 ? synced : closed)));
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    return fail(with_context(fmt::format("move {}", file.string()), errno_error(errno)));
  }
  return {};
}

}  // namespace pemrow::standin
