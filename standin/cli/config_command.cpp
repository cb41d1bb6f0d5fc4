/*
 * Reads and changes config.toml for the command line and turns each outcome into a CliReply. A set
 * first gathers its changes from the arguments and then from standard input, and refuses bad ones
 * before it takes the lock or opens the file. Under the lock it reads the text, compares the hash,
 * applies the changes to the text, parses the result and checks the limits, and only then writes.
 * A get takes no lock.
 */
#include "standin/cli/config_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace pemrow::standin {
namespace {

constexpr std::string_view kConflict = "config.toml changed since it was read";

// Holds the root's config lock for as long as it lives. Writers wait a little for each other;
// one that still finds the lock taken answers busy.
class ConfigLock {
 public:
  explicit ConfigLock(const std::filesystem::path& root) {
    // The lock is on a file of its own, so config.toml can be replaced while it is held. Opening
    // fails when the root does not exist, which opened() reports apart from a lock that is merely
    // taken.
    fd_ = ::open((root / "config.toml.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // LOCK_NB makes flock return at once, so the deadline can be checked; the loop tries again
    // every 20 ms for about two seconds.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    held_ = true;
  }
  ~ConfigLock() {
    // Closing the descriptor releases the lock. The lock file itself stays for the next writer.
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return held_; }
  bool opened() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Binary mode keeps the bytes as they are on disk, since the hash is taken over them. An empty
// file gives an empty string, and none means it could not be opened.
std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_resource_key(std::string_view key) { return key == "cpus" || key == "memory_gib" || key == "disk_gib"; }

// The whole text must be a number: "two" fails at once, "4x" stops before the end, and a number
// too large for 64 bits sets an error. The range is not checked here but against the host limits
// in config_set.
std::optional<ConfigValue> value_from_text(std::string_view key, std::string_view text) {
  if (key == "sync_binds") {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
  }
  std::int64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// No conversion between JSON types: 1.5, "4" and true are refused for a numeric key.
std::optional<ConfigValue> value_from_json(std::string_view key, const nlohmann::json& value) {
  if (key == "sync_binds") return value.is_boolean() ? std::optional<ConfigValue>(value.get<bool>()) : std::nullopt;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// With 2 cpus saved and 4 applied, the list holds "cpus". Without a running machine it is empty.
nlohmann::json restart_required(const MachineConfig& saved, const std::optional<MachineConfig>& applied) {
  nlohmann::json keys = nlohmann::json::array();
  if (!applied) return keys;
  if (saved.cpus != applied->cpus) keys.push_back("cpus");
  if (saved.memory_gib != applied->memory_gib) keys.push_back("memory_gib");
  if (saved.disk_gib != applied->disk_gib) keys.push_back("disk_gib");
  if (saved.sync_binds != applied->sync_binds) keys.push_back("sync_binds");
  return keys;
}

}  // namespace

CliReply config_get(const std::filesystem::path& root, const HostLimits& limits,
                    const std::optional<MachineConfig>& applied) {
  auto read = read_config(root / "config.toml");
  if (auto* problem = std::get_if<ConfigProblem>(&read)) {
    switch (problem->kind) {
      case ConfigProblem::Kind::missing: return cli_failure(exit_failed, "not_initialized", problem->message);
      case ConfigProblem::Kind::unreadable: return cli_failure(exit_failed, "error", problem->message);
      case ConfigProblem::Kind::invalid: {
        // The problem carries no hash, so the file is read again for one. A caller can pass it to
        // --expect-hash when mending the file.
        auto text = read_text(root / "config.toml");
        return cli_failure(exit_refused, "config_invalid", problem->message,
                           {{"key", problem->key ? nlohmann::json(*problem->key) : nlohmann::json(nullptr)},
                            {"hash", config_hash(text.value_or(""))},
                            {"limits", to_json(limits)}});
      }
    }
  }
  const auto& file = std::get<ConfigFile>(read);
  return cli_success({{"hash", file.hash},
                      {"values", to_json(file.values)},
                      {"limits", to_json(limits)},
                      {"restart_required", restart_required(file.values, applied)}});
}

CliReply config_set(const std::filesystem::path& root, const HostLimits& limits, const std::vector<std::string>& args,
                    const std::string& input) {
  std::optional<std::string> expected_hash;
  bool from_stdin = false;
  std::map<std::string, ConfigValue> changes;
  auto refuse = [&](std::string code, std::string message, nlohmann::json key = nullptr) {
    return cli_failure(exit_refused, std::move(code), std::move(message), {{"key", std::move(key)}});
  };
  // Returns a refusal, or none when the change was accepted. The key is checked before the value,
  // so colour=red is reported as an unknown key although its text is not a number either.
  auto add_change = [&](const std::string& key, std::optional<ConfigValue> value) -> std::optional<CliReply> {
    if (!is_resource_key(key) && key != "sync_binds") return refuse("unknown_key", fmt::format("unknown setting `{}`", key), key);
    if (!value) {
      return refuse("invalid_value",
                    fmt::format("{} must be {}", key, key == "sync_binds" ? "true or false" : "a whole number"), key);
    }
    // The last value for a key wins, so standard input, handled after the arguments, overrides a
    // key=value for the same key.
    changes[key] = *value;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") continue;
    if (arg == "--stdin") {
      from_stdin = true;
    } else if (arg == "--expect-hash") {
      if (i + 1 >= args.size()) return refuse("invalid_argument", "--expect-hash needs a hash");
      // Steps over the hash, so that the loop does not take it for an argument of its own.
      expected_hash = args[++i];
    } else if (auto eq = arg.find('='); eq != std::string::npos && !arg.starts_with("-")) {
      std::string key = arg.substr(0, eq);
      if (auto refused = add_change(key, value_from_text(key, std::string_view(arg).substr(eq + 1)))) return *refused;
    } else {
      // An option written as --name=value ends here too, since an argument with a leading dash is
      // not read as a setting.
      return refuse("invalid_argument", fmt::format("unexpected argument `{}`", arg));
    }
  }
  if (from_stdin) {
    // With exceptions off, malformed text gives a discarded value, which the object check refuses.
    auto object = nlohmann::json::parse(input, nullptr, false);
    if (!object.is_object()) return refuse("invalid_argument", "standard input must hold one JSON object");
    for (const auto& [key, value] : object.items()) {
      if (auto refused = add_change(key, value_from_json(key, value))) return *refused;
    }
  }
  // An empty JSON object also ends here.
  if (changes.empty()) return refuse("invalid_argument", "nothing to set: give key=value or --stdin");

  // Held until the function returns, so no other holder of the lock can write between the hash
  // check and the write below.
  ConfigLock lock(root);
  if (!lock.opened()) return cli_failure(exit_failed, "not_initialized", "the data root cannot be written");
  if (!lock.held()) return cli_failure(exit_busy, "busy", "config.toml is being changed by another command; try again");
  auto text = read_text(root / "config.toml");
  if (!text) {
    return cli_failure(exit_failed, "not_initialized", "Pemrow is not initialised: config.toml is missing; run `pemrow init`");
  }
  std::string hash = config_hash(*text);
  if (expected_hash && *expected_hash != hash) {
    return cli_failure(exit_conflict, "conflict", std::string(kConflict), {{"hash", hash}});
  }
  std::string changed = apply_config_changes(*text, changes);
  // The result is parsed as a whole before it is written, so a fault in a key this call did not
  // touch also refuses the change. The hash in that reply is still right, as the file has not
  // changed.
  auto parsed = parse_config(changed);
  if (auto* problem = std::get_if<ConfigProblem>(&parsed)) {
    return cli_failure(exit_refused, "config_invalid", problem->message,
                       {{"key", problem->key ? nlohmann::json(*problem->key) : nlohmann::json(nullptr)},
                        {"hash", hash},
                        {"limits", to_json(limits)}});
  }
  const auto& values = std::get<MachineConfig>(parsed);
  // A breach reported for a key this call did not change does not block it: sync_binds can still
  // be set while the saved memory is beyond the host's limits.
  if (auto breach = find_limit_breach(values, limits); breach && changes.contains(breach->key)) {
    return cli_failure(exit_refused, "invalid_value", breach->message,
                       {{"key", breach->key}, {"hash", hash}, {"limits", to_json(limits)}});
  }
  if (auto written = write_file_atomically(root / "config.toml", changed); !written) {
    return cli_failure(exit_failed, "error", long_text(written.error()));
  }
  // No hash is returned; a caller that wants to use --expect-hash again must first run config get.
  return cli_success({{"values", to_json(values)}});
}

}  // namespace pemrow::standin
