// An agent that answers like pemrow-sync but, once the copy is listed, reports changes through the
// link "out" that the host folder holds, into paths the ignore rules leave out, and with modes
// no container should set, then the file "done.txt". Tests use it to show that nothing outside
// the host folder changes, whatever an agent reports.

#include <string>
#include <vector>

#include "core/sync/proto/codec.h"
#include "core/sync/proto/frame_output.h"
#include "standin/shares/scripted_agent_input.h"

using namespace pemrow::sync;

namespace {

void put(FrameOutput& out, const std::string& path, const std::string& bytes) {
  (void)send_frame(out, Put{0, path, PutMode::create, 0644, 1'700'000'000'000'000'000, bytes.size(), std::nullopt});
  (void)send_frame(out, Data{bytes});
}

void report_through_the_link(FrameOutput& out) {
  put(out, "out/evil.txt", "evil");
  put(out, "out/victim.txt", "overwritten");
  put(out, "out/deeper/evil.txt", "evil");
  (void)send_frame(out, Mkdir{0, "out/made", 0755});
  (void)send_frame(out, Symlink{0, "out/link", "/"});
  (void)send_frame(out, Chmod{0, "out/victim.txt", 0777});
  (void)send_frame(out, Rename{0, "out/victim.txt", "stolen.txt"});
  (void)send_frame(out, Rename{0, "inside.txt", "out/planted.txt"});
  (void)send_frame(out, Remove{0, "out/victim.txt"});
  // A link the agent makes itself, then a path through it.
  (void)send_frame(out, Symlink{0, "made-link", "../outside"});
  put(out, "made-link/evil.txt", "evil");
  // Paths the ignore rules keep out of the copy, which an agent has no business reporting.
  put(out, ".git/hooks/pre-commit", "evil");
  put(out, "sub/node_modules/x/index.js", "evil");
  // Set-user-id and writable by all, as sent.
  (void)send_frame(out, Put{0, "tool.sh", PutMode::create, 06777, 1'700'000'000'000'000'000, 4, std::nullopt});
  (void)send_frame(out, Data{"tool"});
  (void)send_frame(out, Mkdir{0, "shared", 07777});
  put(out, "done.txt", "done");
}

}  // namespace

int main() {
  FrameOutput out = make_frame_output(1);
  FrameReader buffer = make_frame_reader();
  while (auto frame = next_frame(buffer)) {
    if (std::holds_alternative<Hello>(*frame)) {
      (void)send_frame(out, Hello{});
    } else if (auto* scan = std::get_if<Scan>(&*frame)) {
      (void)send_frame(out, Done{scan->id, 0, 0, ""});
      report_through_the_link(out);
    } else if (auto* put = std::get_if<Put>(&*frame)) {
      for (std::uint64_t left = put->size; left > 0;) {
        auto data = next_frame(buffer);
        if (!data || !std::holds_alternative<Data>(*data)) return 1;
        left -= std::min<std::uint64_t>(left, std::get<Data>(*data).bytes.size());
      }
      (void)send_frame(out, Done{put->id, 0, 0, ""});
    } else {
      std::uint64_t id = std::visit([](const auto& f) -> std::uint64_t {
        if constexpr (requires { f.id; }) return f.id; else return 0;
      }, *frame);
      (void)send_frame(out, Done{id, 0, 0, ""});
    }
  }
  return 0;
}
