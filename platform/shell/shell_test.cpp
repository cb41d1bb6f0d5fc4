// The shell with real WebKit pages under Xvfb: events to every listening page or to one window,
// a channel fed from a runtime thread arriving whole and in order, replies given later from other
// threads, and unknown commands answered with the bridge's error.

#include "platform/shell/shell.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/shell/clipboard.h"
#include "platform/shell/main_thread.h"
#include "platform/shell/message_box.h"
#include "platform/shell/one_script_page.h"

namespace pemrow::shell {
namespace {

// The page's half of the test. `post` sends one JSON string and resolves to the parsed reply. An
// event comes back to the test as the command "saw". Channel messages collect in `got` as [seq,
// payload] pairs, and the closing call reports them all with its own sequence number. The listen
// is awaited before "ready" is sent, so "ping" has its listener by the time the test emits it.
constexpr const char* page_script = R"js(
const post = (message) => window.webkit.messageHandlers.pemrow.postMessage(JSON.stringify(message)).then(JSON.parse);
const got = [];
window.__PEMROW_IPC__ = {
  event(name, payload) { post({ kind: "invoke", cmd: "saw", args: { name, payload } }); },
  channel(id, seq, payload, closing) {
    if (closing) post({ kind: "invoke", cmd: "channel_done", args: { id, seq, got } });
    else got.push([seq, payload]);
  },
};
(async () => {
  await post({ kind: "listen", event: "ping" });
  const unknown = await post({ kind: "invoke", cmd: "no_such_command", args: {} });
  const late = await post({ kind: "invoke", cmd: "late", args: {} });
  await post({ kind: "invoke", cmd: "ready", args: { ch: { __channel__: 7 }, unknown, late } });
})();
)js";

// Message i carries i * 3, so the last one, i = 499, carries 1497 and the close that follows has
// sequence number 500.
constexpr int channel_messages = 500;

// What the command handler records, by window label. The handler writes it under `lock`; the
// checks read it without the lock, which holds only because they come after the loop has ended.
struct Observed {
  std::mutex lock;
  std::map<std::string, std::vector<nlohmann::json>> events;  // window -> payloads of `ping`
  std::map<std::string, nlohmann::json> channel_done;         // window -> what the page got
  std::map<std::string, nlohmann::json> ready;
};

TEST(Shell, EventsChannelsAndRepliesReachRealPages) {
  ASSERT_TRUE(Shell::open_display()) << "run under Xvfb";
  Observed seen;
  // The handler needs the shell, yet the shell is built with the handler. The pointer is filled in
  // after construction and before `run` loads the first page.
  Shell* shell = nullptr;
  std::vector<std::thread> workers;
  int ready_windows = 0;
  auto commands = [&](CommandMessage& message) -> bool {
    if (message.name == "late") {
      // Answered from another thread, after the dispatch returned.
      workers.emplace_back([reply = message.reply] { reply.ok("later"); });
      return true;
    }
    if (message.name == "ready") {
      {
        std::lock_guard guard(seen.lock);
        seen.ready[message.window] = message.args;
      }
      auto channel = channel_argument(message, "ch");
      EXPECT_TRUE(channel);
      workers.emplace_back([channel = *channel] {
        for (int i = 0; i < channel_messages; ++i) channel.send(i * 3);
        channel.close();
      });
      message.reply.ok(nullptr);
      // Events go out only once both pages are ready, because an event emitted before a page
      // listens would not reach it. "b" is due 1 and then 2, "a" only 2, and "unheard" has no
      // listener on either page.
      if (++ready_windows == 2) {
        shell->emit_to("b", "ping", 1);
        shell->emit("ping", 2);
        shell->emit("unheard", 3);
      }
      return true;
    }
    std::lock_guard guard(seen.lock);
    if (message.name == "saw") {
      seen.events[message.window].push_back(message.args);
    } else if (message.name == "channel_done") {
      seen.channel_done[message.window] = message.args;
    } else {
      // Returning false without replying makes the bridge answer with its unknown-command error,
      // which the page keeps as `unknown`.
      return false;
    }
    message.reply.ok(nullptr);
    // Events and channel reports may arrive in any order, so each command recorded here checks
    // whether it was the last one due: two channel reports, one event in "a" and two in "b".
    bool finished = seen.channel_done.size() == 2 && seen.events["a"].size() == 1 && seen.events["b"].size() == 2;
    if (finished) shell->exit(0);
    return true;
  };
  Shell instance(one_script_page("test.Shell", page_script, commands));
  shell = &instance;
  auto code = instance.run(
      [&]() -> Status {
        if (auto a = instance.create_window({.label = "a", .page = "index.html", .title = "a"}); !a) return a;
        // Here success is the mistake. The error returned from the setup ends `run` and shows up
        // in `code`.
        if (auto again = instance.create_window({.label = "a", .page = "index.html", .title = "a"}); again) {
          return fail("a second window with the same label was built");
        }
        return instance.create_window({.label = "b", .page = "index.html", .title = "b"});
      },
      [](RunEvent&) {});
  // Joined before the first assertion that can leave the test, since destroying a std::thread that
  // is still joinable terminates the process.
  for (auto& worker : workers) worker.join();
  ASSERT_TRUE(code) << long_text(code.error());
  EXPECT_EQ(*code, 0);

  for (const char* window : {"a", "b"}) {
    const nlohmann::json& ready = seen.ready[window];
    EXPECT_EQ(ready["unknown"], nlohmann::json({{"err", "command no_such_command not found"}})) << window;
    EXPECT_EQ(ready["late"], nlohmann::json({{"ok", "later"}})) << window;
    const nlohmann::json& done = seen.channel_done[window];
    EXPECT_EQ(done["id"], 7);
    EXPECT_EQ(done["seq"], channel_messages);
    ASSERT_EQ(done["got"].size(), std::size_t{channel_messages}) << window;
    for (int i = 0; i < channel_messages; ++i) {
      // Each entry pairs the sequence number with the payload, so message 4 must be [4, 12]. A
      // lost, doubled or swapped message fails at its index.
      ASSERT_EQ(done["got"][i], nlohmann::json::array({i, i * 3})) << window << " message " << i;
    }
  }
  EXPECT_EQ(seen.events["a"], (std::vector<nlohmann::json>{{{"name", "ping"}, {"payload", 2}}}));
  EXPECT_EQ(seen.events["b"], (std::vector<nlohmann::json>{{{"name", "ping"}, {"payload", 1}}, {{"name", "ping"}, {"payload", 2}}}));
}

}  // namespace
}  // namespace pemrow::shell

namespace pemrow::shell {
namespace {

TEST(DesktopHelpers, ClipboardKeepsAnyTextWhole) {
  ASSERT_TRUE(Shell::open_display());
  adopt_main_thread();
  for (std::string text : {std::string(""), std::string("plain"), std::string("emoji \xF0\x9F\x90\xB3 and \xE2\x82\xAC")}) {
    ASSERT_TRUE(write_clipboard_text(text));
    gchar* back = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    // The clipboard call may return null, from which a std::string must not be built, so null is
    // compared as empty text.
    EXPECT_EQ(back ? std::string(back) : std::string(), text);
    g_free(back);
  }
  // The byte 0xFF never occurs in valid UTF-8, so the write has to be refused.
  EXPECT_FALSE(write_clipboard_text("\xFF not UTF-8"));
}

TEST(DesktopHelpers, TheYesNoBoxDefaultsToNo) {
  ASSERT_TRUE(Shell::open_display());
  adopt_main_thread();
  std::optional<bool> answer;
  ask_yes_no_async(std::nullopt, "Stop All Containers", "Stop 3 containers?", [&](bool yes) { answer = yes; });
  // Pressing Enter in the box activates its default response.
  for (int i = 0; i < 200 && !answer; ++i) {
    GList* list = gtk_window_list_toplevels();
    for (GList* item = list; item; item = item->next) {
      if (GTK_IS_MESSAGE_DIALOG(item->data)) gtk_window_activate_default(GTK_WINDOW(item->data));
    }
    g_list_free(list);
    // Handles whatever is pending without blocking, so that the outer loop can give up after 200
    // rounds of 10 ms, about two seconds plus the time the events take.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
  // Keeps a box that was never answered apart from one answered "no", and guards the read of the
  // optional below.
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace pemrow::shell
