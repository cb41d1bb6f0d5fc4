#pragma once
// GET /pemrow/containers/{id}/files?path=P&limit=N on the docker pipe: the listing of one folder
// of a running or stopped container, read through the engine's mount of the container's root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "standin/files/folder_listing.h"

namespace pemrow::standin {

// The container id of a files request path ("/pemrow/containers/ID/files"), or none.
std::optional<std::string> files_request_container(std::string_view path);

// The reply to one files request, read through the engine that serves `engine_socket`; `target` is
// the request target with its query.
boost::asio::awaitable<ListingReply> container_files(std::filesystem::path engine_socket, std::string id, std::string target);

}  // namespace pemrow::standin
