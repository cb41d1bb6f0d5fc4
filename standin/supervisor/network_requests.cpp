#include "standin/supervisor/network_requests.h"

#include <fmt/format.h>

#include "core/text/percent_encode.h"
#include "standin/machine/engine_client.h"
#include "standin/proxy/engine_normalise.h"

namespace pemrow::standin {
namespace asio = boost::asio;

namespace {

// Empty stands for every kind of absence: no object, no such key, or a value that is not a string.
// This also covers the discarded value a failed parse leaves.
std::string text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<NetworkNames> names_of(const nlohmann::json& network) {
  if (text(network, "Id").empty()) return std::nullopt;
  return NetworkNames{text(network, "Id"), text(network, "Name"), text(network, "Driver")};
}

asio::awaitable<nlohmann::json> get(const std::filesystem::path& engine, std::string target) {
  auto reply = co_await engine_request(engine, "GET", std::move(target), {}, std::chrono::seconds(10));
  if (!reply || reply->status != 200) co_return nlohmann::json();
  co_return nlohmann::json::parse(reply->body, nullptr, false);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> network_action(std::string_view method, std::string_view path) {
  if (method == "POST" && path == "/networks/create") return std::pair{std::string("create"), std::string()};
  if (method == "POST" && path == "/networks/prune") return std::pair{std::string("prune"), std::string()};
  if (!path.starts_with("/networks/")) return std::nullopt;
  std::string_view rest = path.substr(10);
  auto slash = rest.find('/');
  // Split at the slash first and decoded after, so an encoded slash in a name stays part of it.
  // "/networks/my%20net/connect" gives "my net" and the verb "connect"; without a slash the whole
  // rest is the name.
  std::string network = percent_decode(rest.substr(0, slash));
  if (network.empty()) return std::nullopt;
  if (slash == std::string_view::npos) {
    if (method == "DELETE") return std::pair{std::string("destroy"), network};
    return std::nullopt;
  }
  std::string_view verb = rest.substr(slash + 1);
  if (method == "POST" && (verb == "connect" || verb == "disconnect")) return std::pair{std::string(verb), network};
  return std::nullopt;
}

asio::awaitable<NetworkChange> look_before(std::filesystem::path engine, std::string action, std::string network,
                                           const std::string& request_body, EventLog& log) {
  NetworkChange change{std::move(action), std::move(network), std::nullopt, {}, 0, std::nullopt};
  // A prune request does not say which networks will go, so all are noted now and the reply picks
  // out the removed ones later.
  if (change.action == "prune") {
    auto all = co_await get(engine, "/networks");
    if (all.is_array()) {
      for (const auto& item : all) {
        if (auto names = names_of(item)) change.before.push_back(*names);
      }
    }
  } else if (change.action != "create") {
    // The name was decoded from the path, so it is encoded again for the engine's.
    if (auto names = names_of(co_await get(engine, "/networks/" + text::percent_encode(change.network)))) {
      change.before.push_back(*names);
    }
  }
  if (change.action == "connect" || change.action == "disconnect") {
    auto body = nlohmann::json::parse(request_body, nullptr, false);
    std::string container = text(body, "Container");
    if (!container.empty()) {
      // The request may give the container's name or a shortened id; the mark and the event carry
      // the id the engine reports.
      std::string id = text(co_await get(engine, "/containers/" + text::percent_encode(container) + "/json"), "Id");
      if (!id.empty()) change.container = id;
    }
  }
  // Taken after the lookups, so the time they needed is not counted into the marked span.
  change.from_ns = now_ns();
  // Closed when the answer comes; a request whose answer never comes closes it at this bound.
  if (change.container) {
    // The bound is 60 seconds in nanoseconds, 60000000000, which does not fit 32 bits, hence the
    // 64-bit factor.
    change.mark = log.mark(NetworkRequestMark{change.action, *change.container, change.from_ns,
                                              change.from_ns + std::int64_t{60} * 1000000000});
  }
  co_return change;
}

asio::awaitable<void> tell_network_change(std::filesystem::path engine, const NetworkChange& change, unsigned status,
                                          const std::string& reply_body, const std::string& request_body,
                                          EventLog& log) {
  // Ended before the status is looked at, so that a refused request does not leave its mark open
  // until the bound.
  if (change.mark) log.end_mark(*change.mark, now_ns());
  if (status < 200 || status >= 300) co_return;
  auto reply = nlohmann::json::parse(reply_body, nullptr, false);
  if (change.action == "create") {
    std::string id = text(reply, "Id");
    if (id.empty()) co_return;
    // The engine is asked for the name and driver it settled on; the request's own values serve
    // only if that fails, and "bridge" if no driver is known at all.
    auto names = names_of(co_await get(engine, "/networks/" + id));
    auto body = nlohmann::json::parse(request_body, nullptr, false);
    std::string name = names ? names->name : text(body, "Name");
    std::string driver = names ? names->driver : text(body, "Driver");
    log.publish(network_event("create", id, name, driver.empty() ? "bridge" : driver, std::nullopt, now_ns()));
  } else if (change.action == "prune") {
    // A null or other non-array list of deleted networks publishes nothing.
    auto deleted = reply.is_object() ? reply.value("NetworksDeleted", nlohmann::json::array()) : nlohmann::json();
    if (!deleted.is_array()) co_return;
    for (const auto& name : deleted) {
      if (!name.is_string()) continue;
      for (const auto& names : change.before) {
        // An entry may be a name or an id. One that matches no network noted before gets no event,
        // as its id and driver are unknown.
        if (names.name == name.get<std::string>() || names.id == name.get<std::string>()) {
          log.publish(network_event("destroy", names.id, names.name, names.driver, std::nullopt, now_ns()));
        }
      }
    }
  } else if (!change.before.empty()) {
    // The other actions concern a single network, so at most one was noted; if its lookup failed
    // there is nothing to publish.
    const NetworkNames& names = change.before.front();
    if (change.action == "destroy") {
      log.publish(network_event("destroy", names.id, names.name, names.driver, std::nullopt, now_ns()));
    } else if (change.container) {
      // Podman's own event of this change names only the container: it gives way to this one.
      log.publish(network_event(change.action, names.id, names.name, names.driver, change.container, now_ns()));
    }
  }
}

}  // namespace pemrow::standin
