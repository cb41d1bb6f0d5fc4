#pragma once
// The supervisor's own endpoints on the docker pipe: /pemrow/info (the disk that holds the
// engine's data) and /pemrow/stats (a line of usage statistics every interval).

#include <cstdint>
#include <filesystem>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "standin/supervisor/http_head.h"
#include "standin/supervisor/supervisor_context.h"

namespace pemrow::standin {

// The data disk: wslc/storage.vhdx of the root when it exists, else the engine's storage folder;
// its figures are those of the file system that holds it.
nlohmann::json pemrow_info(const std::filesystem::path& root, const std::filesystem::path& engine_storage);

// The interval of a statistics request in whole seconds (1 to 60, default 2), or none.
std::optional<unsigned> stats_interval(std::string_view target);

// Streams statistics lines to `client` until it goes away or a write fails; `cut_after_bytes`
// ends the stream early (fault injection).
boost::asio::awaitable<void> stream_stats(Stream& client, SupervisorContext& context, unsigned interval,
                                          std::optional<std::uint64_t> cut_after_bytes);

}  // namespace pemrow::standin
