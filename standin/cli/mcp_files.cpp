/*
 * Answers the `pemrow mcp` commands from JSON files that are read afresh on each call, so no state
 * is held between calls. A missing or malformed file reads as an empty list or object rather than
 * as a failure. Listing joins the bridge's clients with the levels chosen here, and a permission
 * change is checked against that same client list before the level file is rewritten.
 */
#include "standin/cli/mcp_files.h"

#include <deque>
#include <fstream>

#include <fmt/format.h>

#include "standin/config/config_toml.h"

namespace pemrow::standin {
namespace {

nlohmann::json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return nullptr;
  // With exceptions turned off, bad JSON gives a discarded value, which fails the callers'
  // is_object() test just as the null for an unopened file does.
  return nlohmann::json::parse(in, nullptr, false);
}

nlohmann::json listed_clients(const std::filesystem::path& root) {
  auto doc = read_json(root / "mcp" / "clients.json");
  if (!doc.is_object() || !doc.contains("clients") || !doc["clients"].is_array()) return nlohmann::json::array();
  nlohmann::json clients = nlohmann::json::array();
  for (const auto& client : doc["clients"]) {
    // Callers read `id` as a string without checking again, so entries that lack one are dropped
    // here.
    if (client.is_object() && client.contains("id") && client["id"].is_string()) clients.push_back(client);
  }
  return clients;
}

nlohmann::json levels(const std::filesystem::path& root) {
  auto doc = read_json(root / "mcp" / "levels.json");
  if (doc.is_object() && doc.contains("levels") && doc["levels"].is_object()) return doc["levels"];
  return nlohmann::json::object();
}

}  // namespace

CliReply mcp_clients(const std::filesystem::path& root) {
  auto chosen = levels(root);
  nlohmann::json agents = nlohmann::json::array();
  for (const auto& client : listed_clients(root)) {
    std::string id = client["id"];
    // Used when levels.json holds no string for this id; a client that names no default of its own
    // falls back to `read`.
    std::string fallback = client.value("default_level", "read");
    agents.push_back({{"id", id},
                      {"name", client.value("name", "")},
                      {"version", client.value("version", "")},
                      {"last_seen", client.value("last_seen", "")},
                      {"calls", client.value("calls", std::uint64_t{0})},
                      {"level", chosen.contains(id) && chosen[id].is_string() ? chosen[id].get<std::string>() : fallback},
                      {"default_level", fallback}});
  }
  return cli_success({{"prompt", "Use the pemrow MCP server to list, start, stop and inspect my containers."},
                      {"snippet", R"({"mcpServers": {"pemrow": {"command": "pemrow", "args": ["mcp", "serve"]}}})"},
                      {"clients", agents}});
}

CliReply mcp_activity(const std::filesystem::path& root, long count) {
  if (count < 1) return cli_failure(exit_refused, "invalid_argument", "-n must be a positive number");
  std::deque<nlohmann::json> recent;
  std::ifstream in(root / "mcp" / "activity.jsonl");
  for (std::string line; std::getline(in, line);) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object()) continue;
    // The file is oldest first, so pushing to the front and dropping from the back keeps the
    // newest `count` entries: with count 2 and entries 0 to 4 the deque ends as 4, 3.
    recent.push_front(std::move(entry));
    if (recent.size() > static_cast<std::size_t>(count)) recent.pop_back();
  }
  return cli_success({{"activity", nlohmann::json(std::vector<nlohmann::json>(recent.begin(), recent.end()))}});
}

CliReply mcp_permission(const std::filesystem::path& root, const std::string& id, const std::string& level) {
  if (level != "read" && level != "manage" && level != "full" && level != "off") {
    return cli_failure(exit_refused, "invalid_level", fmt::format("unknown level `{}`: read, manage, full or off", level));
  }
  bool known = false;
  for (const auto& client : listed_clients(root)) known = known || client["id"] == id;
  if (!known) return cli_failure(exit_refused, "unknown_client", fmt::format("no client `{}` is known to the bridge", id));
  // The whole file is rewritten below, so the stored levels are loaded first to keep the other
  // clients' choices.
  auto chosen = levels(root);
  chosen[id] = level;
  std::error_code ec;
  // The error code is not examined: if the folder cannot be made, the write below fails and
  // reports it.
  std::filesystem::create_directories(root / "mcp", ec);
  if (auto written = write_file_atomically(root / "mcp" / "levels.json", nlohmann::json{{"levels", chosen}}.dump(2));
      !written) {
    return cli_failure(exit_failed, "error", long_text(written.error()));
  }
  return cli_success({{"id", id}, {"level", level}});
}

}  // namespace pemrow::standin
