#pragma once
// Runs a child process to its end on the runtime: its standard output and standard error are read
// to their end while its exit is awaited, so a child that writes much to either cannot stall on a
// full pipe. A task that gives up (is cancelled or destroyed) kills the child.

#include <optional>
#include <string>

#include "core/error/error.h"
#include "core/runtime/task.h"
#include "platform/child_process.h"

namespace pemrow::runtime {

struct ChildOutput {
  platform::ChildExit exit;
  std::string out;  // standard output, as bytes
  std::string err;  // standard error, as bytes
};

// `input`, when given, is written to the child's standard input, which is then closed; without
// it the child reads the null device.
Task<Result<ChildOutput>> run_child(platform::ChildSpec spec, std::optional<std::string> input = std::nullopt);

}  // namespace pemrow::runtime
