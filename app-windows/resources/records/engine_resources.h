#pragma once
// The engine's and the supervisor's descriptions of what the resources pages list: images
// (GET /images/json), volumes (GET /volumes), networks (GET /networks), disk usage
// (GET /system/df) and the supervisor's data disk (GET /pemrow/info). Only read, only from text;
// every member is defaulted, so `{}` and `[]` read as the defaults.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

using LabelMap = std::map<std::string, std::string>;

struct ImageSummary {
  std::string id;  // "sha256:" and hex digits
  std::optional<std::vector<std::string>> repo_tags;  // "<none>:<none>" is no name
  std::int64_t created = 0;
  std::int64_t size = 0;
};
constexpr auto describe(json::Tag<ImageSummary>) {
  using namespace json;
  return record<ImageSummary>("ImageSummary", defaulted("Id", &ImageSummary::id),
                              defaulted("RepoTags", &ImageSummary::repo_tags),
                              defaulted("Created", &ImageSummary::created), defaulted("Size", &ImageSummary::size));
}

struct Volume {
  std::string name;  // 64 hex digits: an anonymous volume
  std::string driver;
  std::string mountpoint;
  std::optional<std::string> created_at;  // RFC 3339, unparsed
  std::optional<LabelMap> labels;
};
constexpr auto describe(json::Tag<Volume>) {
  using namespace json;
  return record<Volume>("Volume", defaulted("Name", &Volume::name), defaulted("Driver", &Volume::driver),
                        defaulted("Mountpoint", &Volume::mountpoint), defaulted("CreatedAt", &Volume::created_at),
                        defaulted("Labels", &Volume::labels));
}

struct VolumeList {
  std::optional<std::vector<Volume>> volumes;  // absent: no volumes
};
constexpr auto describe(json::Tag<VolumeList>) {
  return json::record<VolumeList>("VolumeList", json::defaulted("Volumes", &VolumeList::volumes));
}

struct IpamConfig {
  std::optional<std::string> subnet;
};
constexpr auto describe(json::Tag<IpamConfig>) {
  return json::record<IpamConfig>("IpamConfig", json::defaulted("Subnet", &IpamConfig::subnet));
}

struct Ipam {
  std::optional<std::vector<IpamConfig>> config;
};
constexpr auto describe(json::Tag<Ipam>) { return json::record<Ipam>("Ipam", json::defaulted("Config", &Ipam::config)); }

struct Network {
  std::string id;
  std::string name;  // "bridge", "host" and "none" are the engine's own
  std::optional<std::string> driver;  // absent is shown as "bridge"
  std::optional<std::string> created;  // RFC 3339, unparsed
  std::optional<Ipam> ipam;
  std::optional<LabelMap> labels;
};
constexpr auto describe(json::Tag<Network>) {
  using namespace json;
  return record<Network>("Network", defaulted("Id", &Network::id), defaulted("Name", &Network::name),
                         defaulted("Driver", &Network::driver), defaulted("Created", &Network::created),
                         defaulted("IPAM", &Network::ipam), defaulted("Labels", &Network::labels));
}

struct Usage {
  std::int64_t total_count = 0;
  std::int64_t active_count = 0;
  std::int64_t total_size = 0;
  std::int64_t reclaimable = 0;
};
constexpr auto describe(json::Tag<Usage>) {
  using namespace json;
  return record<Usage>("Usage", defaulted("TotalCount", &Usage::total_count),
                       defaulted("ActiveCount", &Usage::active_count), defaulted("TotalSize", &Usage::total_size),
                       defaulted("Reclaimable", &Usage::reclaimable));
}

struct UsageData {
  std::int64_t size = 0;  // negative: not measured
};
constexpr auto describe(json::Tag<UsageData>) {
  return json::record<UsageData>("UsageData", json::defaulted("Size", &UsageData::size));
}

struct DfVolume {
  std::optional<UsageData> usage_data;
};
constexpr auto describe(json::Tag<DfVolume>) {
  return json::record<DfVolume>("DfVolume", json::defaulted("UsageData", &DfVolume::usage_data));
}

// The four usage members refuse null: only a missing one reads as zeros.
struct DiskReport {
  Usage image_usage;
  Usage container_usage;
  Usage volume_usage;
  Usage build_cache_usage;
  std::optional<std::vector<DfVolume>> volumes;
};
constexpr auto describe(json::Tag<DiskReport>) {
  using namespace json;
  return record<DiskReport>("DiskReport", defaulted("ImageUsage", &DiskReport::image_usage),
                            defaulted("ContainerUsage", &DiskReport::container_usage),
                            defaulted("VolumeUsage", &DiskReport::volume_usage),
                            defaulted("BuildCacheUsage", &DiskReport::build_cache_usage),
                            defaulted("Volumes", &DiskReport::volumes));
}

// Volume sizes are unknown when some listed volume has no measurement or a negative one.
bool volume_sizes_known(const DiskReport& report);

struct InfoDisk {
  std::string path;
  std::int64_t total = 0;
  std::int64_t used = 0;
  std::int64_t available = 0;
};
constexpr auto describe(json::Tag<InfoDisk>) {
  using namespace json;
  return record<InfoDisk>("InfoDisk", defaulted("Path", &InfoDisk::path), defaulted("Total", &InfoDisk::total),
                          defaulted("Used", &InfoDisk::used), defaulted("Available", &InfoDisk::available));
}

struct PemrowInfo {
  std::optional<InfoDisk> disk;
};
constexpr auto describe(json::Tag<PemrowInfo>) {
  return json::record<PemrowInfo>("PemrowInfo", json::defaulted("Disk", &PemrowInfo::disk));
}

}  // namespace pemrow
