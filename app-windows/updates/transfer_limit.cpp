/*
 * Judges a transfer from the time elapsed and the bytes received, and keeps no state between
 * calls.
 */
#include "app-windows/updates/transfer_limit.h"

namespace pemrow::updates {

std::optional<std::string> over_limit(const TransferLimit& limit, std::chrono::nanoseconds elapsed,
                                      std::uint64_t received) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  if (elapsed <= limit.grace) return std::nullopt;
  if (limit.floor_rate == 0) {
    return "the server was too slow: no whole answer within " +
           std::to_string(duration_cast<seconds>(limit.grace).count()) + " s";
  }
  // Counted in milliseconds: a floor of a few MiB/s stays within 64 bits for centuries.
  const auto late = static_cast<std::uint64_t>(duration_cast<milliseconds>(elapsed - limit.grace).count());
  // With a floor of 64 KiB/s and a grace of 30 s, a transfer at 40 s is 10000 ms late and needs
  // 65536 * 10000 / 1000 = 655360 bytes; bytes received during the grace count too.
  if (received >= limit.floor_rate * late / 1000) return std::nullopt;
  return "the server was too slow: under " + std::to_string(limit.floor_rate / 1024) + " KiB/s after " +
         std::to_string(duration_cast<seconds>(limit.grace).count()) + " s";
}

}  // namespace pemrow::updates
