/*
 * Runs the three commands in sequence against one temporary folder, so later checks depend on the
 * files and levels left by earlier steps.
 */
#include "standin/cli/mcp_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pemrow::standin {
namespace {

TEST(McpFiles, ClientsActivityAndLevelsComeFromTheMcpFolder) {
  // The process id keeps test processes running at the same time out of each other's folders.
  auto root = std::filesystem::temp_directory_path() / ("standin-mcp-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  EXPECT_EQ(mcp_clients(root).document["clients"], nlohmann::json::array());  // no folder yet
  std::filesystem::create_directories(root / "mcp");
  std::ofstream(root / "mcp" / "clients.json")
      << R"({"clients":[{"id":"a1","name":"Agent","version":"1","last_seen":"2026-01-01T00:00:00Z","calls":3,"default_level":"manage"}]})";
  {
    // The inner scope closes the stream, which flushes the lines before mcp_activity opens the
    // file.
    std::ofstream activity(root / "mcp" / "activity.jsonl");
    for (int i = 0; i < 5; ++i) activity << nlohmann::json{{"time", std::to_string(i)}, {"client", "a1"}, {"tool", "ps"}, {"ok", true}} << "\n";
    // An unparsable last line must be skipped without using up one of the two requested places.
    activity << "not json\n";
  }
  auto clients = mcp_clients(root);
  ASSERT_EQ(clients.status, exit_ok);
  EXPECT_EQ(clients.document["clients"][0]["level"], "manage");
  EXPECT_TRUE(clients.document["prompt"].is_string());

  auto recent = mcp_activity(root, 2).document["activity"];
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]["time"], "4");  // newest first
  EXPECT_EQ(recent[1]["time"], "3");

  EXPECT_EQ(mcp_permission(root, "a1", "off").status, exit_ok);
  // Listing again shows that the level was stored and now wins over the client's default of
  // `manage`.
  EXPECT_EQ(mcp_clients(root).document["clients"][0]["level"], "off");
  EXPECT_EQ(mcp_permission(root, "a1", "Off").document["error"]["code"], "invalid_level");
  EXPECT_EQ(mcp_permission(root, "--json", "read").document["error"]["code"], "unknown_client");
  EXPECT_EQ(mcp_activity(root, 0).status, exit_refused);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace pemrow::standin
