/*
 * Serves the listing of one container folder: the id is taken from the request path, the engine
 * mounts the container's root, the folder is read there and the mount is given back. The limit is
 * checked before the engine is asked for anything. Failures are replies too, with a status and a
 * JSON message: 400 for a bad limit, 502 when the engine does not answer, 404 passed on from it,
 * and 409 when no root can be used.
 */
#include "standin/files/container_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include <fmt/format.h>

#include "core/text/lossy_utf8.h"
#include "core/text/percent_encode.h"
#include "standin/files/folder_listing.h"
#include "standin/machine/engine_client.h"
#include "standin/proxy/engine_normalise.h"

namespace pemrow::standin {
namespace {

constexpr std::size_t default_limit = 2000;
constexpr auto engine_limit = std::chrono::seconds(30);

// An absent limit means 2000. Otherwise the whole text must be a number that fits: "12x" stops
// before its end, and "" or "-1" does not parse, so all three give none.
std::optional<std::size_t> parse_limit(const std::optional<std::string>& text) {
  if (!text) return default_limit;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

ListingReply message_reply(unsigned status, std::string text) {
  // The text may come from the engine, and the JSON library throws when it writes out a string
  // that is not valid UTF-8.
  return ListingReply{status, nlohmann::json{{"message", text::lossy_utf8(text)}}};
}

std::string engine_message(const EngineReply& reply) {
  auto body = nlohmann::json::parse(reply.body, nullptr, false);
  if (body.is_object() && body.contains("message") && body["message"].is_string()) return body["message"];
  return reply.body;
}

// The engine answers the mount with the root folder's path, as a JSON string or as plain text.
std::string mounted_root(const std::string& body) {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  std::string path = parsed.is_string() ? parsed.get<std::string>() : body;
  while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
  // Only an absolute path counts as a root; the empty string tells the caller that there is none.
  return path.starts_with('/') ? path : std::string();
}

}  // namespace

std::optional<std::string> files_request_container(std::string_view path) {
  constexpr std::string_view prefix = "/pemrow/containers/";
  constexpr std::string_view suffix = "/files";
  if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
  std::string_view id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  if (id.empty() || id.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

boost::asio::awaitable<ListingReply> container_files(std::filesystem::path engine_socket, std::string id, std::string target) {
  auto limit = parse_limit(query_parameter(target, "limit"));
  if (!limit) {
    co_return message_reply(400, "limit must be a whole number");
  }
  std::string path = query_parameter(target, "path").value_or("/");
  // The engine mounts the container's root on this side, for a stopped container as for a
  // running one, and counts the mount; the count is given back once the folder is read.
  std::string container = "/v4.0.0/libpod/containers/" + text::percent_encode(id);
  auto mount = co_await engine_request(engine_socket, "POST", container + "/mount", {}, engine_limit);
  if (!mount) {
    co_return message_reply(502, "the engine does not answer: " + short_text(mount.error()));
  }
  // Checked ahead of the general test below, which would otherwise turn a missing container into a
  // 409.
  if (mount->status == 404) {
    co_return message_reply(404, engine_message(*mount));
  }
  std::string root_path = mounted_root(mount->body);
  if (mount->status / 100 != 2 || root_path.empty()) {
    co_return message_reply(409, "the container's file system is not available: " + engine_message(*mount));
  }
  // O_PATH gives a handle for looking up paths below the root, not for reading it, and O_DIRECTORY
  // makes the open fail on anything but a folder.
  int root = ::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ListingReply reply = root < 0 ? ListingReply{409, {{"message", "the container's file system is not available"}}}
                                : list_folder(root, path, *limit);
  // Closed before the unmount, since an open descriptor can keep a file system busy. The unmount
  // is sent even if the open failed, because the mount had succeeded; its answer does not change
  // the reply.
  if (root >= 0) ::close(root);
  co_await engine_request(engine_socket, "POST", container + "/unmount", {}, engine_limit);
  co_return reply;
}

}  // namespace pemrow::standin
