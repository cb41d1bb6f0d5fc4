#include "standin/machine/engine_bridges.h"

#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace pemrow::standin {
namespace {

// The default network's bridge is shared by every engine on the host, the user's own among them.
constexpr std::string_view default_network = "podman";

std::string text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_ports(const std::string& bridge) {
  std::error_code ec;
  std::filesystem::directory_iterator ports("/sys/class/net/" + bridge + "/brif", ec);
  return !ec && ports != std::filesystem::directory_iterator();
}

// A bridge is deleted only once it is down.
void delete_bridge(const std::string& bridge) {
  if (bridge.empty() || bridge.size() >= IFNAMSIZ) return;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ifreq request{};
  std::memcpy(request.ifr_name, bridge.data(), bridge.size());
  if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    (void)::ioctl(fd, SIOCSIFFLAGS, &request);
    (void)::ioctl(fd, SIOCBRDELBR, request.ifr_name);
  }
  ::close(fd);
}

// The bridge names that the network definitions in `network_dir` (one CNI list per network) name,
// but for the default network's.
std::set<std::string> engine_bridge_names(const std::filesystem::path& network_dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(network_dir, ec)) {
    if (entry.path().extension() != ".conflist") continue;
    std::ifstream in(entry.path());
    auto list = nlohmann::json::parse(in, nullptr, false);
    if (!list.is_object() || text_of(list, "name") == default_network) continue;
    auto plugins = list.find("plugins");
    if (plugins == list.end() || !plugins->is_array()) continue;
    for (const auto& plugin : *plugins) {
      if (text_of(plugin, "type") != "bridge") continue;
      if (auto bridge = text_of(plugin, "bridge"); !bridge.empty()) names.insert(std::move(bridge));
    }
  }
  return names;
}

}  // namespace

void release_engine_bridges(const std::filesystem::path& network_dir) {
  for (const auto& bridge : engine_bridge_names(network_dir)) {
    if (!has_ports(bridge)) delete_bridge(bridge);
  }
}

}  // namespace pemrow::standin
