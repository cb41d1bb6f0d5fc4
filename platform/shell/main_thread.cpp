#include "platform/shell/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace pemrow::shell {
namespace {

struct Queue {
  std::mutex lock;
  std::deque<std::function<void()>> items;
  bool drain_scheduled = false;
};

Queue& queue() {
  static Queue instance;
  return instance;
}

std::thread::id& main_id() {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}

// One drain source at a time runs everything queued so far, so the order of posting is the
// order of running whatever GLib does with sources of equal priority.
gboolean drain(gpointer) {
  Queue& q = queue();
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard guard(q.lock);
      if (q.items.empty()) {
        q.drain_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      work = std::move(q.items.front());
      q.items.pop_front();
    }
    work();
  }
}

}  // namespace

void adopt_main_thread() { main_id() = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_id(); }

void post_to_main(std::function<void()> work) {
  Queue& q = queue();
  bool schedule = false;
  {
    std::lock_guard guard(q.lock);
    q.items.push_back(std::move(work));
    if (!q.drain_scheduled) {
      q.drain_scheduled = true;
      schedule = true;
    }
  }
  if (schedule) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, drain, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
}

void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
  } else {
    post_to_main(std::move(work));
  }
}

}  // namespace pemrow::shell
