/*
 * Reports how full the engine's disk is and streams how busy the host and its containers are. The
 * stream runs a tick loop beside a reader of the client's connection, and whichever ends first
 * stops the other. Each tick takes a host sample and a sample for each running or paused container
 * over the engine socket, passes both to a sampler that lives as long as the stream, and sends the
 * resulting line as one HTTP chunk.
 */
#include "standin/supervisor/pemrow_endpoints.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "standin/machine/engine_client.h"
#include "standin/proxy/engine_normalise.h"
#include "standin/stats/usage_sampler.h"

namespace pemrow::standin {
namespace asio = boost::asio;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

// A file that cannot be opened gives an empty text, not an error.
std::string read_text(const char* file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

HostSample host_sample() {
  // sysconf answers -1 when it cannot tell; the sample then counts one processor.
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  return {static_cast<unsigned>(cpus > 0 ? cpus : 1), parse_proc_stat(read_text("/proc/stat")),
          parse_meminfo(read_text("/proc/meminfo"))};
}

// Containers are asked one after another, so a tick takes longer the more of them run. A failed or
// unreadable listing gives no samples, and the tick still goes out with the host's figures.
asio::awaitable<std::vector<ContainerSample>> container_samples(const std::filesystem::path& socket) {
  std::vector<ContainerSample> samples;
  auto listed = co_await engine_request(socket, "GET", "/containers/json?all=1", {}, std::chrono::seconds(10));
  if (!listed || listed->status != 200) co_return samples;
  auto containers = nlohmann::json::parse(listed->body, nullptr, false);
  if (!containers.is_array()) co_return samples;
  for (const auto& container : containers) {
    if (!container.is_object() || !container.contains("Id") || !container["Id"].is_string()) continue;
    std::string state = container.value("State", "");
    if (state != "running" && state != "paused") continue;
    std::string id = container["Id"];
    std::string name;
    if (auto names = container.find("Names"); names != container.end() && names->is_array() && !names->empty() &&
                                              (*names)[0].is_string()) {
      name = (*names)[0];
      // The engine lists names with a leading slash: "/web" becomes "web".
      if (name.starts_with("/")) name.erase(0, 1);
    }
    auto stats = co_await engine_request(socket, "GET", fmt::format("/containers/{}/stats?stream=false", id), {},
                                         std::chrono::seconds(10));
    nlohmann::json doc = stats && stats->status == 200 ? nlohmann::json::parse(stats->body, nullptr, false)
                                                       : nlohmann::json::object();
    // A container whose statistics could not be had is still sampled, from an empty object, so it
    // stays in the line.
    if (!doc.is_object()) doc = nlohmann::json::object();
    samples.push_back(container_sample(doc, std::move(id), std::move(name), state == "paused"));
  }
  co_return samples;
}

// Frames data for chunked transfer, with the size in hexadecimal: 26 bytes are announced as "1a".
// Empty data must not be passed, since a chunk of size 0 ends the body.
std::string chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

// Discards whatever the client sends; the read exists to fail when the connection closes, which a
// loop that sleeps between writes would not notice.
asio::awaitable<void> wait_until_closed(Stream& client) {
  std::array<char, 1024> scratch;
  while (true) {
    boost::system::error_code ec;
    co_await client.async_read_some(asio::buffer(scratch), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
  }
}

asio::awaitable<void> send_ticks(Stream& client, SupervisorContext& context, unsigned interval,
                                 std::optional<std::uint64_t> cut_after_bytes) {
  UsageSampler sampler;
  std::uint64_t sent = 0;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  if (!co_await write_all(client, head)) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  while (true) {
    HostSample host = host_sample();
    auto containers = co_await container_samples(context.machine.engine_socket());
    auto line = sampler.tick(std::chrono::system_clock::now(), std::chrono::steady_clock::now(), host, containers);
    std::string bytes = chunk(line.dump() + "\n");
    // The limit counts chunk framing but not the head. With a limit of 100 and 80 bytes sent, a
    // chunk of 30 is cut to 20. A tick that reaches the limit returns, so `sent` stays below it
    // afterwards and the subtraction cannot wrap. No closing chunk follows, so the client sees a
    // broken body.
    if (cut_after_bytes && sent + bytes.size() >= *cut_after_bytes) {
      bytes.resize(*cut_after_bytes - sent);
      co_await write_all(client, std::move(bytes));
      co_return;
    }
    sent += bytes.size();
    if (!co_await write_all(client, std::move(bytes))) co_return;
    // Counted from the previous due time, not from now, so the time spent sampling does not add up
    // as drift. After a tick longer than the interval the due time is already past and the wait
    // ends at once.
    next += std::chrono::seconds(interval);
    timer.expires_at(next);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
  }
}

}  // namespace

nlohmann::json pemrow_info(const std::filesystem::path& root, const std::filesystem::path& engine_storage) {
  std::filesystem::path disk = root / "wslc" / "storage.vhdx";
  std::error_code ec;
  if (!std::filesystem::exists(disk, ec)) disk = engine_storage;
  // The answer names the disk's path even before it exists; the figures then come from the root's
  // file system.
  std::filesystem::path measured = std::filesystem::exists(disk, ec) ? disk : root;
  struct statvfs fs{};
  if (::statvfs(measured.c_str(), &fs) != 0) return {{"Disk", nullptr}};
  // statvfs counts blocks in units of f_frsize, not of f_bsize.
  auto unit = static_cast<std::int64_t>(fs.f_frsize);
  // Free blocks include those reserved for the superuser, available ones do not. With 100 blocks,
  // 20 free and 15 available, Used is 80 and Available 15, so the two need not add up to Total.
  return {{"Disk",
           {{"Path", disk.string()},
            {"Total", static_cast<std::int64_t>(fs.f_blocks) * unit},
            {"Used", static_cast<std::int64_t>(fs.f_blocks - fs.f_bfree) * unit},
            {"Available", static_cast<std::int64_t>(fs.f_bavail) * unit}}}};
}

std::optional<unsigned> stats_interval(std::string_view target) {
  auto text = query_parameter(target, "interval");
  if (!text) return 2;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be a number: "5" passes, while "5s", "-1", "0" and "61" are refused.
  if (ec != std::errc() || end != text->data() + text->size() || value < 1 || value > 60) return std::nullopt;
  return value;
}

asio::awaitable<void> stream_stats(Stream& client, SupervisorContext& context, unsigned interval,
                                   std::optional<std::uint64_t> cut_after_bytes) {
  co_await (send_ticks(client, context, interval, cut_after_bytes) || wait_until_closed(client));
}

}  // namespace pemrow::standin
