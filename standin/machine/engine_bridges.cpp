#include "standin/machine/engine_bridges.h"

#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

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

// A bridge is deleted only once it is down; both steps through the kernel's bridge calls.
void delete_bridge(const std::string& bridge) {
  if (bridge.empty() || bridge.size() >= IFNAMSIZ) return;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ifreq request{};
  std::memcpy(request.ifr_name, bridge.data(), bridge.size());
  if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    (void)::ioctl(fd, SIOCSIFFLAGS, &request);
    char name[IFNAMSIZ] = {};
    std::memcpy(name, bridge.data(), bridge.size());
    (void)::ioctl(fd, SIOCBRDELBR, name);
  }
  ::close(fd);
}

}  // namespace

std::vector<std::string> engine_bridge_names(const std::filesystem::path& network_dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(network_dir, ec)) {
    if (entry.path().extension() == ".conflist") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> names;
  for (const auto& file : files) {
    std::ifstream in(file);
    auto list = nlohmann::json::parse(in, nullptr, false);
    if (!list.is_object() || text_of(list, "name") == default_network) continue;
    auto plugins = list.find("plugins");
    if (plugins == list.end() || !plugins->is_array()) continue;
    for (const auto& plugin : *plugins) {
      if (text_of(plugin, "type") != "bridge") continue;
      auto bridge = text_of(plugin, "bridge");
      if (!bridge.empty() && std::find(names.begin(), names.end(), bridge) == names.end()) names.push_back(bridge);
    }
  }
  return names;
}

void release_engine_bridges(const std::filesystem::path& network_dir) {
  for (const auto& bridge : engine_bridge_names(network_dir)) {
    if (!has_ports(bridge)) delete_bridge(bridge);
  }
}

}  // namespace pemrow::standin
