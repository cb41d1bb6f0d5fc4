/*
 * Keeps the results of two program reports and sends the page a new view when its text differs.
 * `refresh` runs both commands, reads their JSON into records, stores them under the page lock and
 * calls `publish`, which builds the text through `view`.
 */
#include "app-windows/mcp/mcp_page.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <expected>

#include "app-windows/pipes/run_cli.h"
#include "core/json/value.h"

namespace pemrow::mcp {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

// Each list serves both to run its command and to strip the prefix from its error, so both uses
// need the same list.
const std::vector<std::string> clients_args = {"mcp", "clients", "--json"};
const std::vector<std::string> activity_args = {"mcp", "activity", "--json", "-n", "40"};

// One report: its record, or the text the page shows for its failure.
template <class T>
std::expected<T, std::string> read_report(const Result<std::string>& ran, const std::vector<std::string>& args) {
  if (!ran) return std::unexpected(strip_cli_prefix(short_text(ran.error()), args));
  auto record = json::read_text<T>(*ran);
  if (!record) return std::unexpected(record.error().text);
  return std::move(*record);
}

}  // namespace

std::string strip_cli_prefix(std::string_view error, const std::vector<std::string>& args) {
  // With the arguments `mcp`, `clients` and `--json`, the text `pemrow mcp clients --json: not
  // running` becomes `not running`.
  std::string prefix = "pemrow";
  for (const auto& arg : args) prefix += " " + arg;
  prefix += ": ";
  if (error.starts_with(prefix)) return std::string(error.substr(prefix.size()));
  return std::string(error);
}

Task<void> refresh(std::shared_ptr<McpPage> page) {
  auto [clients_run, activity_run] = co_await (pipes::run_cli_program(page->program, page->root, clients_args) &&
                                               pipes::run_cli_program(page->program, page->root, activity_args));
  auto clients = read_report<Clients>(clients_run, clients_args);
  auto activity = read_report<ActivityList>(activity_run, activity_args);
  {
    std::lock_guard hold(page->lock);
    // Set after a failure too, so it tells that a refresh has ended, not that it succeeded.
    page->state.loaded = true;
    if (clients && activity) {
      page->state.clients = std::move(*clients);
      page->state.activity = std::move(activity->activity);
      page->state.error.reset();
    } else {
      page->state.error = !clients ? clients.error() : activity.error();
    }
  }
  publish(*page);
}

McpViewVM view(McpPage& page) {
  auto now = std::chrono::system_clock::now();
  std::lock_guard hold(page.lock);
  return build_view(page.state, now);
}

void publish(McpPage& page) {
  // `view` takes and releases the page lock before the guard below takes it again.
  std::string text = json::write_compact(json::to_value(view(page)));
  std::lock_guard hold(page.lock);
  if (page.published == text) return;
  // `emit` runs under the page lock, so it must not call back into `view` or `publish`.
  page.emit("mcp", text);
  page.published = std::move(text);
}

}  // namespace pemrow::mcp
