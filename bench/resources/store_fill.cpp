/*
 * Writes container images and bridge networks as plain files, with the digests computed here. An
 * image is built from the inside out: the layer's id goes into the config, the config's digest
 * into the manifest and the manifest's digest into the index entry, so changing one text changes
 * the digests after it. The two index lists are read first, grow in memory and are written back
 * last. Networks need no index: each is one file, and clean-up finds them by file name.
 */
#include "bench/resources/store_fill.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sha256.h"

namespace pemrow::bench {
namespace {

// A fixed time keeps the configs, and so the image ids, the same from run to run.
constexpr const char* created = "2026-12-17T10:00:00Z";

// Gives the SHA-256 digest of the bytes as 64 lowercase hex digits, not the bytes themselves in
// hex.
std::string hex(std::string_view bytes) {
  std::string out;
  for (auto byte : platform::sha256(bytes)) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    out += two;
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The casts stop a byte of 0x80 or more from going negative where char is signed and
    // overwriting the bits of the bytes before it. Bytes missing from the last group stay zero and
    // are padded: "Ma" gives 0x4D6100, digits 19, 22 and 4, so "TWE=".
    unsigned block = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) block |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) block |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(block >> 18) & 63];
    out += digits[(block >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(block >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[block & 63] : '=';
  }
  return out;
}

Result<nlohmann::json> read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return fail("read " + path.string());
  // With exceptions off, malformed or empty text comes back as a discarded value. Anything but a
  // list is refused too, because the caller appends entries to it.
  auto parsed = nlohmann::json::parse(in, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return fail(path.string() + " is not a JSON list");
  return parsed;
}

Status write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a full disk still shows in the check below, which also catches
  // a failed open.
  out.close();
  if (!out) return fail("write " + path.string());
  return {};
}

// The store keeps each item of an image's data in a file named after its key, the key encoded
// when it holds characters a file name should not.
std::string big_data_file(const std::string& key) { return key == "manifest" ? key : "=" + base64(key); }

}  // namespace

// Both lists are read before anything is written, so a store lacking either is left untouched. A
// failure inside the loop leaves the folders made so far, but the lists on disk unchanged.
Status write_images(const std::filesystem::path& storage, int count) {
  auto layers = read_json(storage / "vfs-layers" / "layers.json");
  if (!layers) return fail(layers.error());
  auto images = read_json(storage / "vfs-images" / "images.json");
  if (!images) return fail(images.error());
  std::error_code ec;
  for (int i = 0; i < count; ++i) {
    std::string serial = std::to_string(i);
    std::string content = "bench image " + serial + "\n";
    // A layer's id is its content's digest when it has no parent.
    std::string layer_id = hex("layer of " + content);
    std::filesystem::path tree = storage / "vfs" / "dir" / layer_id;
    std::filesystem::create_directories(tree / "etc", ec);
    if (ec) return fail(with_context("make " + tree.string(), errno_error(ec.value())));
    if (auto written = write_text(tree / "etc" / "bench-image", content); !written) return written;
    // The digest and size here must match the config's diff_ids and the manifest's layer entry.
    layers->push_back({{"id", layer_id},
                       {"created", created},
                       {"compressed-diff-digest", "sha256:" + layer_id},
                       {"compressed-size", 2048},
                       {"diff-digest", "sha256:" + layer_id},
                       {"diff-size", 2048},
                       {"uidset", {0}},
                       {"gidset", {0}}});

    // Dumped once and kept as text: the id, the size in the manifest and the stored file must all
    // describe these exact bytes.
    std::string config = nlohmann::json{{"architecture", "amd64"},
                                        {"os", "linux"},
                                        {"created", created},
                                        {"config", {{"Labels", {{"org.example.serial", serial}}}, {"Cmd", {"/bin/sh"}}}},
                                        {"rootfs", {{"type", "layers"}, {"diff_ids", {"sha256:" + layer_id}}}},
                                        {"history", {{{"created", created}}}}}
                             .dump();
    std::string id = hex(config);
    std::string manifest =
        nlohmann::json{{"schemaVersion", 2},
                       {"mediaType", "application/vnd.docker.distribution.manifest.v2+json"},
                       {"config", {{"mediaType", "application/vnd.docker.container.image.v1+json"},
                                   {"size", config.size()},
                                   {"digest", "sha256:" + id}}},
                       {"layers", {{{"mediaType", "application/vnd.docker.image.rootfs.diff.tar.gzip"},
                                    {"size", 2048},
                                    {"digest", "sha256:" + layer_id}}}}}
            .dump();
    std::string manifest_digest = "sha256:" + hex(manifest);
    // Drops the seven characters of "sha256:", which the manifest's own key keeps.
    std::string signatures = "signature-" + manifest_digest.substr(7);
    std::map<std::string, std::string> data{{"sha256:" + id, config},
                                            {"manifest-" + manifest_digest, manifest},
                                            {"manifest", manifest},
                                            {signatures, ""}};
    std::filesystem::path folder = storage / "vfs-images" / id;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(with_context("make " + folder.string(), errno_error(ec.value())));
    nlohmann::json names = nlohmann::json::array(), sizes = nlohmann::json::object(), digests = nlohmann::json::object();
    for (const auto& [key, bytes] : data) {
      // A key starting "sha256:" lands in a file starting "=c2hhMjU2", while the index keeps the
      // plain key.
      if (auto written = write_text(folder / big_data_file(key), bytes); !written) return written;
      names.push_back(key);
      sizes[key] = bytes.size();
      digests[key] = "sha256:" + hex(bytes);
    }
    std::string name = "localhost/bench-image-" + serial + ":latest";
    // The metadata field is JSON held as a string, hence its own dump.
    images->push_back({{"id", id},
                       {"digest", manifest_digest},
                       {"names", {name}},
                       {"names-history", {name}},
                       {"layer", layer_id},
                       {"metadata", nlohmann::json{{"signatures-sizes", {{manifest_digest, nlohmann::json::array()}}}}.dump()},
                       {"big-data-names", names},
                       {"big-data-sizes", sizes},
                       {"big-data-digests", digests},
                       {"created", created}});
  }
  // Layers go first, so the image list on disk does not name a layer that the layer list lacks.
  if (auto written = write_text(storage / "vfs-layers" / "layers.json", layers->dump()); !written) return written;
  return write_text(storage / "vfs-images" / "images.json", images->dump());
}

Status write_networks(const std::filesystem::path& network_config, int count) {
  std::error_code ec;
  std::filesystem::create_directories(network_config, ec);
  for (int i = 0; i < count; ++i) {
    std::string name = "bench-net-" + std::to_string(i);
    std::string subnet = "10." + std::to_string(200 + i / 256) + "." + std::to_string(i % 256);
    // Brace depth decides the JSON shape: routes becomes a list of one object, ranges a list
    // holding a list of one object.
    nlohmann::json bridge{{"type", "bridge"},
                          {"bridge", "cni-bench" + std::to_string(i)},
                          {"isGateway", true},
                          {"ipMasq", true},
                          {"hairpinMode", true},
                          {"ipam", {{"type", "host-local"},
                                    {"routes", {{{"dst", "0.0.0.0/0"}}}},
                                    {"ranges", {{{{"subnet", subnet + ".0/24"}, {"gateway", subnet + ".1"}}}}}}},
                          {"capabilities", {{"ips", true}}}};
    // Plugins run in list order, so the bridge comes first and the others work on the interface it
    // made.
    nlohmann::json list{{"args", {{"podman_labels", {{"env", "bench"}}}}},
                        {"cniVersion", "0.4.0"},
                        {"name", name},
                        {"plugins", {bridge,
                                     {{"type", "portmap"}, {"capabilities", {{"portMappings", true}}}},
                                     {{"type", "firewall"}, {"backend", ""}},
                                     {{"type", "tuning"}}}}};
    // remove_networks matches this prefix and extension, so change them together.
    if (auto written = write_text(network_config / (name + ".conflist"), list.dump(1)); !written) return written;
  }
  return {};
}

// Goes by name, not count, so it also clears networks left by an earlier run. A missing folder
// gives an empty loop, and a file that cannot be removed is skipped.
void remove_networks(const std::filesystem::path& network_config) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(network_config, ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("bench-net-") && name.ends_with(".conflist")) std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace pemrow::bench
