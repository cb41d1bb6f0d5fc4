// An agent that answers like pemrow-sync, but answers busy to the first Remove, Rename or Symlink
// it is sent, as the real agent does over a change of the container's it has not reported yet,
// then reports that change: a Put of the request's path holding "the container's version".
// Tests use it to show what the mirror makes of that answer.

#include <algorithm>
#include <string>
#include <vector>

#include "core/sync/proto/codec.h"
#include "core/sync/proto/frame_output.h"
#include "standin/shares/scripted_agent_input.h"

using namespace pemrow::sync;

int main() {
  FrameOutput out = make_frame_output(1);
  FrameReader buffer = make_frame_reader();
  bool answered_busy = false;
  while (auto frame = next_frame(buffer)) {
    std::uint64_t id = std::visit([](const auto& f) -> std::uint64_t {
      if constexpr (requires { f.id; }) return f.id; else return 0;
    }, *frame);
    if (std::holds_alternative<Hello>(*frame)) {
      (void)send_frame(out, Hello{});
    } else if (auto* put = std::get_if<Put>(&*frame)) {
      for (std::uint64_t left = put->size; left > 0;) {
        auto data = next_frame(buffer);
        if (!data || !std::holds_alternative<Data>(*data)) return 1;
        left -= std::min<std::uint64_t>(left, std::get<Data>(*data).bytes.size());
      }
      (void)send_frame(out, Done{id, 0, 0, ""});
    } else if (!answered_busy && (std::holds_alternative<Remove>(*frame) || std::holds_alternative<Rename>(*frame) ||
                                  std::holds_alternative<Symlink>(*frame))) {
      answered_busy = true;
      std::string path = std::visit([](const auto& f) -> std::string {
        if constexpr (requires { f.from; }) return f.from; else if constexpr (requires { f.path; }) return f.path; else return {};
      }, *frame);
      (void)send_frame(out, Done{id, 0, 0, "busy: the container is writing this file"});
      std::string bytes = "the container's version";
      (void)send_frame(out, Put{0, path, PutMode::create, 0644, 1'700'000'000'000'000'000, bytes.size(), std::nullopt});
      (void)send_frame(out, Data{bytes});
    } else {
      (void)send_frame(out, Done{id, 0, 0, ""});
    }
  }
  return 0;
}
