/*
 * Reads and writes the configuration by running a command-line program and translating its exit
 * status and output into typed replies. config_get and config_set build the arguments,
 * run_config_cli runs the child, and the two parse functions interpret the result. A child that
 * can't be run becomes a failed reply, so callers handle one reply type for every outcome.
 */
#include "app-windows/settings_resources/config_wire.h"

#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "core/text/lossy_utf8.h"
#include "link/child_run/child_run.h"

namespace pemrow::settings_resources {

namespace {
// Exit statuses the parsers tell apart. Status 2 means invalid for a get and refused for a set; 3
// and 4 have their own meaning only for a set.
constexpr std::uint32_t exit_invalid = 2;
constexpr std::uint32_t exit_conflict = 3;
constexpr std::uint32_t exit_busy = 4;
}  // namespace

CliError local_error(std::string message) { return CliError{.code = "error", .message = std::move(message)}; }

// The status decides how the output is read: as an error unless it is zero. A zero status with
// unreadable output still counts as failed, with the reader's own message.
GetReply parse_config_get(std::uint32_t status, const std::string& output) {
  if (status != 0) {
    return GetReply{.kind = status == exit_invalid ? GetReply::Kind::invalid : GetReply::Kind::failed,
                    .error = CliError::from_reply(output)};
  }
  auto read = json::read_text<ConfigGet>(output);
  if (!read) return GetReply{.kind = GetReply::Kind::failed, .error = local_error(read.error().text)};
  return GetReply{.kind = GetReply::Kind::loaded, .config = std::move(*read)};
}

SetReply parse_config_set(std::uint32_t status, const std::string& output) {
  if (status == 0) {
    auto read = json::read_text<Ok>(output);
    if (!read) return SetReply{.kind = SetReply::Kind::failed, .error = local_error(read.error().text)};
    return SetReply{.kind = SetReply::Kind::written, .values = read->values};
  }
  // Any other status, including one made from a signal, ends as failed.
  SetReply::Kind kind = status == exit_invalid    ? SetReply::Kind::refused
                        : status == exit_conflict ? SetReply::Kind::conflict
                        : status == exit_busy     ? SetReply::Kind::retry
                                                  : SetReply::Kind::failed;
  return SetReply{.kind = kind, .error = CliError::from_reply(output)};
}

Task<Result<ConfigRun>> run_config_cli(std::filesystem::path program, std::filesystem::path root,
                                       std::vector<std::string> args, std::optional<std::string> input) {
  platform::ChildSpec spec{.program = std::move(program), .args = {"--root", root.string()}};
  // The root option comes first, giving for example --root, the path, config, get, --json.
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  // The program always finds its input closed: the change, or nothing at all.
  std::optional<std::string> feed(input.value_or(std::string()));
  Result<runtime::ChildOutput> ran = co_await runtime::run_child(std::move(spec), std::move(feed));
  if (!ran) co_return fail(ran.error());
  ConfigRun run;
  // A signal is folded into the status as 128 plus its number, so 9 becomes 137. That keeps it
  // nonzero and clear of 2, 3 and 4.
  run.status = ran->exit.signal != 0 ? 128u + static_cast<std::uint32_t>(ran->exit.signal)
                                     : static_cast<std::uint32_t>(ran->exit.code);
  // Invalid bytes are replaced, so damaged output can still be passed on as text.
  run.output = text::lossy_utf8(ran->out);
  co_return run;
}

Task<GetReply> config_get(std::filesystem::path program, std::filesystem::path root) {
  std::vector<std::string> args = {"config", "get", "--json"};
  auto ran = co_await run_config_cli(std::move(program), std::move(root), std::move(args), std::nullopt);
  if (!ran) co_return GetReply{.kind = GetReply::Kind::failed, .error = local_error(long_text(ran.error()))};
  co_return parse_config_get(ran->status, ran->output);
}

Task<SetReply> config_set(std::filesystem::path program, std::filesystem::path root, std::string hash,
                          nlohmann::json change) {
  // nlohmann's objects keep their members in ascending key order: the input is the compact text.
  const std::string input = change.dump();
  const std::vector<std::string> args = {"config", "set", "--expect-hash", hash, "--json", "--stdin"};
  SetReply reply;
  // At most two tries, one second apart, and only a busy status leads to the second. If that is
  // busy too, the caller receives the retry kind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) co_await runtime::sleep_for(std::chrono::seconds(1));
    // The arguments are copied rather than moved, because a second try needs them again with the
    // same hash and input.
    auto ran = co_await run_config_cli(program, root, args, input);
    if (!ran) co_return SetReply{.kind = SetReply::Kind::failed, .error = local_error(long_text(ran.error()))};
    reply = parse_config_set(ran->status, ran->output);
    if (reply.kind != SetReply::Kind::retry) break;
  }
  co_return reply;
}

}  // namespace pemrow::settings_resources
