#pragma once
// Plays the supervisor: starts `pemrow-sync` as a child with its standard streams on pipes, speaks
// frames to it and reads its frames back. Used by the tests and the benchmarks.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/sync/proto/codec.h"
#include "core/sync/proto/frame_output.h"
#include "core/sync/proto/frame_reader.h"
#include "pemrow-sync/fs/unique_fd.h"

namespace pemrow::sync {

struct AgentProcess {
  pid_t pid = -1;
  UniqueFd input;   // the agent's standard input
  UniqueFd output;  // the agent's standard output
  UniqueFd errors;  // the agent's standard error
  FrameReader frames = make_frame_reader();  // the agent's output, cut into frames
  // The output held a length over the limit: nothing after it is cut into frames.
  bool refused = false;
  FrameOutput writer;
  std::optional<int> exit_status;

  AgentProcess() = default;
  // The process belongs to one owner at a time: the one left behind by a move no longer ends it.
  AgentProcess(AgentProcess&& other) noexcept;
  AgentProcess& operator=(AgentProcess&& other) noexcept;
  ~AgentProcess();
};

// Starts the program with the arguments; `env` entries ("NAME=value") are added to the environment.
Result<AgentProcess> spawn_agent(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {});
Status send(AgentProcess& agent, const Frame& frame);
Status send_raw(AgentProcess& agent, std::span<const std::uint8_t> bytes);
// The next frame, or none at the end of output or when the timeout passes first. A body that does
// not decode, or a length over the limit, comes as a Notice that names it; after such a length the
// output cannot be cut any further, and every later call gives none.
std::optional<Frame> next_frame(AgentProcess& agent, std::chrono::milliseconds timeout);
// The next frame's raw body (kind byte first), for measurements that must not decode: valid until
// the next read of the agent's output. None after a length over the limit, as at the end.
std::optional<std::span<const std::uint8_t>> next_body(AgentProcess& agent, std::chrono::milliseconds timeout);
void close_input(AgentProcess& agent);
// The exit status, or none when the agent is still running after the timeout (it is then killed).
std::optional<int> wait_exit(AgentProcess& agent, std::chrono::milliseconds timeout);
// What the agent wrote on standard error, read to its end.
std::string read_errors(AgentProcess& agent);

}  // namespace pemrow::sync
