/*
 * Finds the command-line program, runs it as a child with the data root ahead of the caller's
 * arguments, and turns the outcome into text or an error. `run_cli` only settles which program to
 * run and hands over to `run_cli_program`, which awaits the child. On failure the captured output
 * is searched for a JSON error record before the standard error is used.
 */
#include "app-windows/pipes/run_cli.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "core/text/lossy_utf8.h"
#include "core/text/unicode_space.h"
#include "link/child_run/child_run.h"
#include "platform/program_path.h"

namespace pemrow::pipes {
namespace {

#ifdef _WIN32
constexpr const char* program_name = "pemrow.exe";
#else
constexpr const char* program_name = "pemrow";
#endif

// The message of a failed run: the JSON error record on standard output when the output is
// exactly one JSON document, else the standard error trimmed.
std::string failure_message(const std::string& out_text, const std::string& err) {
  // With exceptions off, a parse failure yields a discarded value. Text after the first document
  // counts as a failure too, so mixed output falls through to the standard error.
  nlohmann::json reply = nlohmann::json::parse(out_text, nullptr, false);
  if (!reply.is_discarded() && reply.is_object()) {
    auto error = reply.find("error");
    if (error != reply.end() && error->is_object()) {
      auto message = error->find("message");
      // The JSON message is returned untrimmed, unlike the standard error below.
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  std::string err_text = text::lossy_utf8(err);
  return std::string(text::trim_unicode_space(err_text));
}

// For the error text only: arguments are not quoted, so one with a space reads like two. The child
// gets the vector itself.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

}  // namespace

std::filesystem::path cli_path() {
  if (auto self = platform::running_program_path(); self && self->has_parent_path()) {
    std::filesystem::path beside = self->parent_path() / program_name;
    std::error_code ec;
    // The error_code overload makes a failed lookup count as "not there" instead of throwing.
    if (std::filesystem::exists(beside, ec)) return beside;
  }
  return program_name;
}

#if PEMROW_TEST_HOOKS
namespace {
std::mutex cli_program_lock;
std::optional<std::filesystem::path> cli_program_override;
}  // namespace

void set_cli_program(std::optional<std::filesystem::path> program) {
  std::lock_guard lock(cli_program_lock);
  cli_program_override = std::move(program);
}
#endif

Task<Result<std::string>> run_cli(std::filesystem::path root, std::vector<std::string> args) {
  std::filesystem::path program = cli_path();
#if PEMROW_TEST_HOOKS
  {
    // The lock covers just the copy of the path and is released before the co_await below, so it
    // is never held across a suspension.
    std::lock_guard lock(cli_program_lock);
    if (cli_program_override) program = *cli_program_override;
  }
#endif
  co_return co_await run_cli_program(std::move(program), std::move(root), std::move(args));
}

Task<Result<std::string>> run_cli_program(std::filesystem::path program, std::filesystem::path root,
                                          std::vector<std::string> args) {
  // `program` is copied, not moved, because the error text below still needs it after `spec` has
  // been given away.
  platform::ChildSpec spec{.program = program, .args = {"--root", root.string()}};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  auto ran = co_await runtime::run_child(std::move(spec));
  if (!ran) co_return fail(with_context("run " + program.string(), ran.error()));
  std::string out = text::lossy_utf8(ran->out);
  // Whatever the child wrote to standard error is dropped on success.
  if (ran->exit.success()) co_return out;
  co_return fail("pemrow " + joined(args) + ": " + failure_message(out, ran->err));
}

}  // namespace pemrow::pipes
