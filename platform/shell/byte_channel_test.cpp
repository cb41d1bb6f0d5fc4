// Byte channels with a real WebKit page under Xvfb: every byte value and a UTF-8 sequence split
// across messages arrive unchanged, whole and in order; a sender that filled the queue waits until
// the page pulls, and is let go (its bytes dropped) when the page that made the channel reloads.

#include "platform/shell/byte_channel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/shell/one_script_page.h"
#include "platform/shell/shell.h"

namespace pemrow::shell {
namespace {

// The page pulls as the program's pages do and checks the bulk messages itself (message i holds
// only the byte i % 251), reporting the first few messages whole.
constexpr const char* pull_page = R"js(
const post = (message) => window.webkit.messageHandlers.pemrow.postMessage(JSON.stringify(message)).then(JSON.parse);
window.__PEMROW_IPC__ = { event() {}, channel() {} };
const pull = async (id) => {
  const first = []; let bulk = 0; let bytes = 0; let wrong = -1; let pulls = 0;
  for (let n = 0;; n++) {
    const response = await fetch(`/ipc-bytes/${id}?n=${n}`, { cache: "no-store" });
    if (response.status !== 200) break;
    pulls++;
    const body = new Uint8Array(await response.arrayBuffer());
    const view = new DataView(body.buffer);
    for (let at = 0; at + 4 <= body.length; ) {
      const message = body.subarray(at + 4, at + 4 + view.getUint32(at, true));
      at += 4 + message.length;
      if (first.length < 4) { first.push([...message]); continue; }
      if (wrong < 0 && message.some((b) => b !== bulk % 251)) wrong = bulk;
      bulk++; bytes += message.length;
    }
  }
  return { first, bulk, bytes, wrong, pulls };
};
(async () => {
  const reloaded = sessionStorage.getItem("reloaded") === "yes";
  if (reloaded) { await post({ kind: "invoke", cmd: "reloaded", args: {} }); return; }
  const plan = await post({ kind: "invoke", cmd: "ready", args: { out: { __bytes__: 1 } } });
  if (plan.ok === "reload") { sessionStorage.setItem("reloaded", "yes"); location.reload(); return; }
  await post({ kind: "invoke", cmd: "done", args: await pull(1) });
})();
)js";

// A sender's wait for room, as the terminal's pump does it.
struct Room {
  std::mutex lock;
  std::condition_variable changed;
  int waits = 0;
  bool woken = false;
  // `waiting` runs each time the sender is about to wait.
  void wait_while_full(const ByteChannel& channel, const std::function<void()>& waiting = [] {}) {
    while (channel.full([this] {
      std::lock_guard guard(lock);
      woken = true;
      changed.notify_all();
    })) {
      waiting();
      std::unique_lock guard(lock);
      ++waits;
      changed.wait(guard, [this] { return woken; });
      woken = false;
    }
  }
};

constexpr int bulk_messages = 600;
constexpr std::size_t bulk_size = 16384;  // 600 of them are well past the queue's limit

TEST(ByteChannel, EveryByteArrivesWholeAndInOrderWhileTheSenderWaitsForThePage) {
  ASSERT_TRUE(Shell::open_display()) << "run under Xvfb";
  Shell* shell = nullptr;
  std::thread sender;
  Room room;
  nlohmann::json done;
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  // "€" (E2 82 AC) and "😀" (F0 9F 98 80) cut between messages.
  const std::vector<std::string> first{every_byte, "a\xE2\x82", "\xAC\xF0\x9F", "\x98\x80z"};
  auto commands = [&](CommandMessage& message) -> bool {
    if (message.name == "ready") {
      auto channel = byte_channel_argument(message, "out");
      EXPECT_TRUE(channel) << (channel ? "" : channel.error().text);
      if (!channel) return false;
      // The page's pull starts with the reply, sent once the sender has filled the queue and waits.
      sender = std::thread([&, channel = *channel, reply = message.reply] {
        for (const auto& m : first) channel.send(m);
        bool replied = false;
        for (int i = 0; i < bulk_messages; ++i) {
          channel.send(std::string(bulk_size, static_cast<char>(i % 251)));
          room.wait_while_full(channel, [&] {
            if (!replied) reply.ok(nullptr);
            replied = true;
          });
        }
        channel.close();
      });
      return true;
    }
    if (message.name == "done") {
      done = message.args;
      message.reply.ok(nullptr);
      shell->exit(0);
      return true;
    }
    return false;
  };
  Shell instance(one_script_page("test.ByteChannel", pull_page, commands));
  shell = &instance;
  auto code = instance.run([&] { return instance.create_window({.label = "a", .page = "index.html", .title = "a"}); },
                           [](RunEvent&) {});
  if (sender.joinable()) sender.join();
  ASSERT_TRUE(code) << long_text(code.error());
  ASSERT_EQ(done["first"].size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    std::vector<int> want(first[i].begin(), first[i].end());
    for (int& b : want) b &= 0xFF;
    EXPECT_EQ(done["first"][i], nlohmann::json(want)) << "message " << i;
  }
  EXPECT_EQ(done["bulk"], bulk_messages);
  EXPECT_EQ(done["bytes"], bulk_messages * bulk_size);
  EXPECT_EQ(done["wrong"], -1) << "the first bulk message with a byte of another";
  EXPECT_GT(room.waits, 0) << "the sender never had to wait";
  // Batches of whole messages, so far fewer pulls than messages.
  EXPECT_LT(done["pulls"].get<int>(), bulk_messages / 4);
}

TEST(ByteChannel, ASenderWaitingOnAPageThatReloadsIsLetGo) {
  ASSERT_TRUE(Shell::open_display()) << "run under Xvfb";
  Shell* shell = nullptr;
  std::thread sender;
  Room room;
  bool waited = false;
  bool dropped_after = false;
  bool reloaded = false;
  auto commands = [&](CommandMessage& message) -> bool {
    if (message.name == "ready") {
      auto channel = byte_channel_argument(message, "out");
      if (!channel) return false;
      sender = std::thread([&, channel = *channel, reply = message.reply] {
        // The page never pulls: the queue fills, then the page is told to reload while the sender waits.
        while (!channel.full([] {})) channel.send(std::string(bulk_size, 'x'));
        waited = channel.full([&] {
          std::lock_guard guard(room.lock);
          room.woken = true;
          room.changed.notify_all();
        });
        reply.ok("reload");
        {
          std::unique_lock guard(room.lock);
          room.changed.wait(guard, [&] { return room.woken; });
        }
        channel.send("after");
        dropped_after = !channel.full([] {});
      });
      return true;
    }
    if (message.name == "reloaded") {
      reloaded = true;
      message.reply.ok(nullptr);
      shell->exit(0);
      return true;
    }
    return false;
  };
  Shell instance(one_script_page("test.ByteChannel", pull_page, commands));
  shell = &instance;
  auto code = instance.run([&] { return instance.create_window({.label = "b", .page = "index.html", .title = "b"}); },
                           [](RunEvent&) {});
  if (sender.joinable()) sender.join();
  ASSERT_TRUE(code) << long_text(code.error());
  EXPECT_TRUE(reloaded);
  EXPECT_TRUE(waited);
  EXPECT_TRUE(dropped_after);
}

}  // namespace
}  // namespace pemrow::shell
