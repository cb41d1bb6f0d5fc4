#pragma once
// Runs the supervisor's command-line program for a data root and returns its standard output, or
// an error that names the command and carries the program's own explanation.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::pipes {

// The supervisor's program: "pemrow" in the running program's folder when it is there, else the
// bare name, looked up on the program search path when started.
std::filesystem::path cli_path();

// `program --root ROOT ARGS...`: the standard output on exit code 0; otherwise
// "pemrow {args}: {message}", the message taken from the output's JSON error record or else
// from the standard error. A run that is abandoned kills the child.
Task<Result<std::string>> run_cli(std::filesystem::path root, std::vector<std::string> args);

#if PEMROW_TEST_HOOKS
// Test builds: the program `run_cli` runs (none: `cli_path`), so that a test can stand in for the
// supervisor's program with one that records its runs or fails a step.
void set_cli_program(std::optional<std::filesystem::path> program);
#endif

// The same with a given program (the runner of tests and stand-ins).
Task<Result<std::string>> run_cli_program(std::filesystem::path program, std::filesystem::path root,
                                          std::vector<std::string> args);

}  // namespace pemrow::pipes
