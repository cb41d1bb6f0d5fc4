// Argument binding with every error text, the command table's names, the engine requests of the
// container actions and the toast's form.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app-windows/commands/action_tasks.h"
#include "app-windows/commands/dispatcher.h"
#include "app-windows/commands/hub_commands.h"
#include "app-windows/commands/shell_commands.h"
#include "app-windows/commands/toast.h"
#include "app-windows/files/files_commands.h"
#include "app-windows/hub/hub.h"
#include "app-windows/resources/resources_commands.h"
#include "app-windows/run/run_commands.h"
#include "app-windows/shares/shares_commands.h"

namespace pemrow::commands {
namespace {

// Builds a call from the page of window "main" with no shell behind it and an empty reply slot, so
// binding can be tested alone. The arguments must be valid JSON, since parse throws otherwise.
Call call(const std::string& name, const std::string& args) {
  shell::CommandMessage m{.name = name, .window = "main", .args = nlohmann::json::parse(args), .raw = {},
                          .reply = shell::Reply(nullptr)};
  return Call(nullptr, std::move(m));
}

// Gives a fixed "(ok)" for success, so a binding that wrongly succeeds shows up as a readable text
// mismatch rather than a read of an error that is not there.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("(ok)") : r.error().text;
}

// The texts are compared in full because the page receives them as they are. Each case breaks one
// binding rule, from a missing key to a body of the wrong kind.
TEST(Binding, ErrorTexts) {
  EXPECT_EQ(error_of(call("set_search", "{}").arg<std::string>("search")), "command set_search missing required key search");
  // For a required argument, null counts as present but of the wrong type, so the error differs
  // from that of the missing key above.
  EXPECT_EQ(error_of(call("set_search", R"({"search":null})").arg<std::string>("search")),
            "invalid args `search` for command `set_search`: invalid type: null, expected a string");
  // A negative integer is a number of the right kind but out of range, hence "invalid value"; the
  // fraction in the next case is "invalid type".
  EXPECT_EQ(error_of(call("files_transfer", R"({"id":-1})").arg<uint64_t>("id")),
            "invalid args `id` for command `files_transfer`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(error_of(call("files_transfer", R"({"id":1.5})").arg<uint64_t>("id")),
            "invalid args `id` for command `files_transfer`: invalid type: floating point `1.5`, expected u64");
  // The range follows the requested type: 70000 is above 65535, the largest uint16_t, though it
  // would fit a wider one.
  EXPECT_EQ(error_of(call("terminal_resize", R"({"rows":70000})").arg<uint16_t>("rows")),
            "invalid args `rows` for command `terminal_resize`: invalid value: integer `70000`, expected u16");
  // An unknown variant lists the accepted names in a fixed order, so adding or reordering sort
  // keys changes this text.
  EXPECT_EQ(error_of(call("set_sort", R"({"sort":"size"})").arg<ContainerSort>("sort")),
            "invalid args `sort` for command `set_sort`: unknown variant `size`, expected one of `name`, `status`, "
            "`created`, `cpu`, `memory`");
  // A bad element fails the whole list, and the error names the argument but not the element's
  // position.
  EXPECT_EQ(error_of(call("group_menu", R"({"actions":["a",1]})").arg<std::vector<std::string>>("actions")),
            "invalid args `actions` for command `group_menu`: invalid type: integer `1`, expected a string");
  // With a null shell every state lookup fails, which gives the unmanaged-state error without
  // starting a shell.
  EXPECT_EQ(error_of(call("snapshot", "{}").state<Hub>("hub")), "state `hub` is not managed for command `snapshot`");

  // A message with a raw body and no window. Its arguments are an empty object, so the error below
  // shows that the raw body is checked before the key is looked up; otherwise it would say the key
  // is missing.
  shell::CommandMessage raw{.name = "logs_copy", .window = "", .args = nlohmann::json::object(),
                            .raw = shell::RawBody{}, .reply = shell::Reply(nullptr)};
  Call bytes(nullptr, raw);
  EXPECT_EQ(error_of(bytes.arg<uint64_t>("from")),
            "command logs_copy expected a value for key from but the IPC call used a bytes payload");
  // The same empty window is an error for window() but simply none for owner_window().
  EXPECT_EQ(error_of(bytes.window()), "command logs_copy was not sent by the page of a window");
  // A box a command shows is owned by its window, and by none when it came from no window.
  EXPECT_EQ(bytes.owner_window(), std::nullopt);
  EXPECT_EQ(call("run_sheet_submit", "{}").owner_window(), "main");
}

// The first star unwraps the result and the second, where there is one, the optional inside it. A
// missing member and an explicit null both read as none.
TEST(Binding, OptionalAndAcceptedValues) {
  EXPECT_FALSE(*call("select", R"({"id":null})").optional_arg<std::string>("id"));
  EXPECT_FALSE(*call("select", "{}").optional_arg<std::string>("id"));
  // Members the handler does not ask for, such as "extra" here, are ignored.
  EXPECT_EQ(**call("select", R"({"id":"abc","extra":[1,2]})").optional_arg<std::string>("id"), "abc");
  // A whole number is accepted where a double is wanted, so the page need not write 420.0.
  EXPECT_EQ(*call("panel_resize", R"({"height":420})").arg<double>("height"), 420.0);
  EXPECT_EQ(*call("panel_resize", R"({"height":420.5})").arg<double>("height"), 420.5);
  // An object with the variant's name as its key and null as its value reads as that variant.
  EXPECT_EQ(*call("set_filter", R"({"filter":{"running":null}})").arg<ContainerFilter>("filter"), ContainerFilter::running);
  // The absent "sort" is a success holding none, even though other members are present.
  EXPECT_EQ(error_of(call("resources_set", R"({"page":"images","search":"x"})").optional_arg<std::string>("sort")), "(ok)");
}

// Every command the pages and menus may send; each area registers its own.
const std::vector<std::string> all_commands = {
    "snapshot", "panel_snapshot", "select", "set_filter", "set_search", "set_sort", "toggle_group", "row_menu",
    "group_menu", "action", "vm_action", "ports_stop_all", "language", "get_settings", "set_settings", "open_settings",
    "panel_action", "panel_resize", "keyboard_shortcut", "theme_material", "open_url", "quit", "logs_open",
    "logs_close", "logs_view", "logs_query", "logs_copy", "logs_menu", "logs_stamps", "terminal_open", "terminal_show",
    "terminal_input", "terminal_resize", "terminal_close", "terminal_reconnect", "terminal_copy", "terminal_paste",
    "files_open", "files_go", "files_select", "files_menu", "files_upload_menu", "files_download", "files_upload",
    "files_transfer", "files_clash", "files_dismiss", "resources_show", "resources_snapshot", "resources_set",
    "resources_select", "resources_row_menu", "resources_header_menu", "resources_copy", "resources_pull",
    "resources_pull_cancel", "resources_pull_reset", "resources_removal", "resources_remove", "resources_prune_sheet",
    "resources_prune", "resources_create", "ports_set", "ports_toggle", "disk_refresh", "run_window_opened",
    "run_action", "run_overflow_menu", "run_troubleshooting", "run_sheet_open", "run_sheet_row", "run_sheet_edited",
    "run_sheet_cancel", "run_sheet_submit", "run_sheet_env_paste", "run_edit", "shares_card", "shares_conflicts",
    "shares_open", "shares_reveal", "shares_open_settings", "shares_settings", "shares_settings_set", "shares_run",
    "shares_polling", "shares_devcontainer_copy", "updates_snapshot", "updates_check", "updates_install",
    "updates_set_automatic", "settings_resources_open", "settings_resources_refresh", "settings_resources_set",
    "settings_resources_apply", "settings_resources_revert", "mcp_visible", "mcp_copy", "mcp_level"};

// The check runs both ways with different strictness: no area may register a name outside the full
// list, and the names in the shorter list below must be registered.
TEST(CommandTable, RegisteredNamesBelongToTheTable) {
  // Pins the length of the list, so adding or dropping a command means changing this number as
  // well.
  EXPECT_EQ(all_commands.size(), 98u);
  // A local table rather than the shared command_table(), so only the registrations made here are
  // counted.
  CommandTable table;
  register_hub_commands(table);
  register_run_commands(table);
  register_shell_commands(table);
  resources::register_resources_commands(table);
  files::register_files_commands(table);
  shares::register_shares_commands(table);
  std::set<std::string> known(all_commands.begin(), all_commands.end());
  // This catches a misspelt registration. A listed command that none of these areas registers,
  // such as "logs_open", does not fail here.
  for (const std::string& name : table.names()) EXPECT_TRUE(known.contains(name)) << name;
  // The containers list, its actions and the run actions are complete here.
  for (const char* name : {"snapshot", "panel_snapshot", "select", "set_filter", "set_search", "set_sort", "toggle_group",
                           "row_menu", "group_menu", "action", "vm_action", "ports_stop_all", "run_window_opened",
                           "run_action", "run_overflow_menu", "run_troubleshooting", "open_url", "quit", "resources_show",
                           "resources_set", "resources_select", "resources_snapshot", "resources_pull",
                           "resources_pull_reset", "resources_pull_cancel", "resources_row_menu",
                           "resources_header_menu", "resources_copy", "resources_removal", "resources_remove",
                           "resources_prune_sheet", "resources_prune", "resources_create", "files_open", "files_go",
                           "files_select", "files_menu", "files_upload_menu", "files_download", "files_upload",
                           "files_transfer", "files_clash", "files_dismiss",
                           "shares_card", "shares_conflicts", "shares_open", "shares_reveal", "shares_open_settings",
                           "shares_settings", "shares_settings_set", "shares_run", "shares_polling",
                           "shares_devcontainer_copy", "ports_set", "ports_toggle", "disk_refresh"}) {
    EXPECT_TRUE(table.contains(name)) << name;
  }
  // Exact names only.
  EXPECT_FALSE(table.contains("Snapshot"));
  // A trailing space makes another name: lookup neither trims nor folds case.
  EXPECT_FALSE(table.contains("snapshot "));
  EXPECT_FALSE(table.contains("toast"));
}

TEST(ContainerActions, EngineRequests) {
  // The slash in the id is encoded while the query stays literal. Removal is a DELETE with force,
  // unlike the other verbs, which are POSTs.
  EXPECT_EQ(container_action_request("container.remove", "a/b"), (EngineRequest{"DELETE", "/containers/a%2Fb?force=1"}));
  EXPECT_EQ(container_action_request("container.unpause", "x"), (EngineRequest{"POST", "/containers/x/unpause"}));
  EXPECT_FALSE(container_action_request("container.rename", "x"));
  // The prefix alone leaves an empty verb, which matches nothing and must not throw.
  EXPECT_FALSE(container_action_request("container.", "x"));
  // Group names are rewritten by the task before requests are formed, so at this level they are
  // unknown.
  EXPECT_FALSE(container_action_request("group.stop", "x"));
  EXPECT_EQ(container_action_requests("container.stop", {"b", "a"}).size(), 2u);
  // A misspelt action yields no requests at all, not one failure per id.
  EXPECT_EQ(container_action_requests("container.stp", {"b", "a"}).size(), 0u);
  EXPECT_EQ(vm_action_arguments("vm.start"), (std::vector<std::string>{"start", "--no-wait", "--json"}));
  EXPECT_EQ(vm_action_arguments("vm.stop"), (std::vector<std::string>{"stop", "--json"}));
  // Restart exists for containers but not for the machine.
  EXPECT_FALSE(vm_action_arguments("vm.restart"));
}

TEST(Toast, KeepsDeclarationOrder) {
  // The order is part of the text: a JSON object with sorted keys would put "error" before "text".
  EXPECT_EQ(toast_text("No such container: x", true), R"({"text":"No such container: x","error":true})");
}

}  // namespace
}  // namespace pemrow::commands
