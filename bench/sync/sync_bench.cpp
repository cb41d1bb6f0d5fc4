// Measurements of the mirroring agent, each printed as one line of "name value" pairs for run.sh:
//   generate DIR FILES DIRS SEED MAX  a tree of FILES files (0 to MAX bytes) in DIRS folders, paths
//                                   of 40-80 bytes
//   bigfile PATH MIB                a file of MIB mebibytes of varied bytes
//   scan DIR                        Scan to Done
//   mirror SRC DST                  Scan of SRC, Fetch of every file, each applied to DST by a second agent
//   latency DIR COUNT               write-and-close to the agent's Put, COUNT times
//   latency-peer DIR DST COUNT      the same edits seen by inotifywait and copied by one rsync each
//   latency-floor DIR COUNT         the same edits answered by a process that only waits for their
//                                   closes and sends one byte back
//   outbound FILE                   Fetch of one file, to its last byte
//   inbound DIR MIB                 a Put of MIB mebibytes, to its Done
//   overwrite DIR                   Scan of DIR, then a Put over every file with the base the Scan
//                                   listed for it, each to its Done (DIR's files are rewritten)
//   removals DIR COUNT              COUNT files in one folder, removed in runs of 1000, each run to the
//                                   agent's last Remove for it
//   rss DIR                         the agent's resident memory once it waits again after a Scan of DIR
//   folder-removal DIR FILES        a folder of FILES one-byte files, a hundred in each folder below
//                                   it, agreed by a Scan and then removed by one Remove, to its Done

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/sync/ignore/ignore.h"
#include "pemrow-sync/agent_child/agent_process.h"

using namespace pemrow::sync;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "sync-bench: %s\n", text.c_str());
  std::exit(1);
}

// A write the agent did not take means it stopped: no figure after it could be trusted.
void sent(const pemrow::Status& status, const char* to) {
  if (!status) die(std::string("send to ") + to + ": " + status.error().text);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

AgentProcess start_agent(const std::string& dir) {
  auto agent = spawn_agent(PEMROW_SYNC_BINARY, {"serve", dir});
  if (!agent) die(agent.error().text);
  if (!send(*agent, Hello{1, getuid(), getgid(), std::string(DEFAULT_IGNORE)})) die("hello");
  if (!next_frame(*agent, 30s)) die("no hello");
  return std::move(*agent);
}

std::vector<Entry> scan(AgentProcess& agent) {
  std::vector<Entry> entries;
  if (!send(agent, Scan{1})) die("scan");
  while (auto frame = next_frame(agent, 600s)) {
    if (auto* e = std::get_if<Entry>(&*frame)) entries.push_back(std::move(*e));
    else if (std::holds_alternative<Done>(*frame)) return entries;
  }
  die("no Done for the Scan");
}

void generate(const std::string& dir, int files, int dirs, unsigned seed, std::size_t max_size) {
  std::mt19937 rng(seed);
  // At least 4 KiB, so that trees of small files stay the same for a seed whatever their largest size.
  std::string content(std::max<std::size_t>(4096, max_size), '\0');
  for (char& c : content) c = static_cast<char>('a' + rng() % 26);
  std::vector<std::string> folders;
  for (int d = 0; d < dirs; ++d) {
    // Two levels: about a hundred top folders, each with its own subfolders.
    std::string path = "module-" + std::to_string(d % 97) + "/component-" + std::to_string(d);
    folders.push_back(path);
    std::filesystem::create_directories(dir + "/" + path);
  }
  for (int f = 0; f < files; ++f) {
    const std::string& folder = folders[f % dirs];
    std::string name = "file-" + std::to_string(f);
    std::size_t target = 40 + rng() % 41;  // the whole relative path: 40 to 80 bytes
    std::size_t length = folder.size() + 1 + name.size() + 4;
    if (length < target) name += "-" + std::string(target - length - 1, 'x');
    std::string path = dir + "/" + folder + "/" + name + ".txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("create " + path);
    std::size_t size = max_size ? rng() % (max_size + 1) : 0;
    if (!write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), size))) die("write " + path);
    close(fd);
  }
}

void bigfile(const std::string& path, int mib) {
  std::mt19937_64 rng(1);
  std::vector<std::uint64_t> block(1024 * 1024 / 8);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die("create " + path);
  for (int i = 0; i < mib; ++i) {
    for (auto& v : block) v = rng();
    if (!write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size() * 8))) die("write");
  }
  close(fd);
}

void run_scan(const std::string& dir) {
  AgentProcess agent = start_agent(dir);
  auto start = Clock::now();
  auto entries = scan(agent);
  double s = seconds_since(start);
  std::printf("entries %zu seconds %.3f per_second %.0f\n", entries.size(), s, entries.size() / s);
}

void run_mirror(const std::string& src, const std::string& dst) {
  AgentProcess from = start_agent(src);
  AgentProcess to = start_agent(dst);
  auto start = Clock::now();
  std::vector<Entry> entries = scan(from);
  // The copy is listed too, as a supervisor does before its first copy; the listing also sets the
  // copy's watches, so that the agent sees local changes made while the copy is filled.
  scan(to);
  std::vector<std::string> files;
  std::uint64_t bytes = 0;
  for (const Entry& e : entries)
    if (e.kind == EntryKind::file) files.push_back(e.path), bytes += e.size;
  std::size_t requests = 0;
  for (const Entry& e : entries) requests += e.kind != EntryKind::other;
  // The second agent's answers are drained on their own thread so that no pipe ever fills up.
  std::string failure;
  std::thread drain([&] {
    for (std::size_t answers = 0; answers < requests;) {
      auto frame = next_frame(to, 600s);
      if (!frame) {
        failure = "the destination agent stopped";
        return;
      }
      if (auto* done = std::get_if<Done>(&*frame)) {
        ++answers;
        if (!done->error.empty() && failure.empty()) failure = done->error;
      }
    }
  });
  std::uint64_t id = 1;
  for (const Entry& e : entries) {
    if (e.kind == EntryKind::directory) sent(send(to, Mkdir{id++, e.path, e.mode}), "the destination agent");
    else if (e.kind == EntryKind::symlink) sent(send(to, Symlink{id++, e.path, e.target}), "the destination agent");
  }
  // The supervisor asks for every file at once, in large writes.
  std::thread fetch([&] {
    std::uint64_t fid = 1'000'000'000;
    std::vector<std::uint8_t> requests, one;
    for (const std::string& f : files) {
      encode_frame(one, Fetch{fid++, f});
      requests.insert(requests.end(), one.begin(), one.end());
      if (requests.size() > (1 << 20)) {
        sent(send_raw(from, requests), "the source agent");
        requests.clear();
      }
    }
    sent(send_raw(from, requests), "the source agent");
  });
  // The answers stream on to the second agent in large writes, each Put turned into a Create there
  // (a new file) by patching its mode and base in the copy that is sent on.
  std::vector<std::uint8_t> stream;
  std::size_t puts = 0;
  std::uint64_t left = 0;
  while (puts < files.size() || left > 0) {
    auto body = take_body(from.frames);
    if (!body) die("the source agent: " + over_limit_text(body.error()));
    if (!*body) {
      // Everything whole is passed on before the next wait for the source.
      if (!stream.empty()) {
        sent(send_raw(to, stream), "the destination agent");
        stream.clear();
      }
      auto more = read_more(from.output.get(), from.frames);
      if (!more || !*more) die("the source agent stopped");
      continue;
    }
    std::size_t at = stream.size();
    auto length = static_cast<std::uint32_t>((*body)->size());
    stream.resize(at + 4);
    std::memcpy(stream.data() + at, &length, 4);
    stream.insert(stream.end(), (*body)->begin(), (*body)->end());
    std::uint8_t* frame = stream.data() + at + 4;
    if (frame[0] == 2) {
      std::uint32_t path_length;
      std::memcpy(&path_length, frame + 9, 4);
      std::uint8_t* mode = frame + 13 + path_length;
      *mode = static_cast<std::uint8_t>(PutMode::create);
      std::memcpy(&left, mode + 13, 8);
      std::uint64_t no_size = 0;
      std::int64_t no_time = -1;
      std::memcpy(mode + 21, &no_size, 8);
      std::memcpy(mode + 29, &no_time, 8);
      ++puts;
    } else {
      left -= std::min<std::uint64_t>(left, (*body)->size() - 1);
    }
    if (stream.size() >= (1 << 20)) {
      sent(send_raw(to, stream), "the destination agent");
      stream.clear();
    }
  }
  sent(send_raw(to, stream), "the destination agent");
  fetch.join();
  drain.join();
  double s = seconds_since(start);
  if (!failure.empty()) die("mirror: " + failure);
  std::printf("files %zu entries %zu mib %.1f seconds %.3f files_per_second %.0f\n", files.size(), requests,
              bytes / 1048576.0, s, files.size() / s);
}

void print_percentiles(std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  std::printf("count %zu p50_ms %.3f p99_ms %.3f max_ms %.3f\n", ms.size(), at(0.5), at(0.99), ms.back());
}

// Writes and closes a file; the time is taken right before the close, the change being measured.
Clock::time_point edit(const std::string& path, int i) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string text = "edit " + std::to_string(i) + "\n";
  if (fd < 0 || ::write(fd, text.data(), text.size()) < 0) die("edit");
  auto closing = Clock::now();
  close(fd);
  return closing;
}

void run_latency(const std::string& dir, int count) {
  AgentProcess agent = start_agent(dir);
  scan(agent);
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    std::string name = "edited-" + std::to_string(i) + ".txt";
    auto closed = edit(dir + "/" + name, i);
    while (true) {
      auto frame = next_frame(agent, 10s);
      if (!frame) die("no frame for an edit");
      if (auto* put = std::get_if<Put>(&*frame); put && put->path == name) break;
    }
    ms.push_back(seconds_since(closed) * 1000);
    // Its Data frame follows; take it before the next edit.
    if (!next_frame(agent, 10s)) die("no Data for an edit");
  }
  print_percentiles(ms);
}

// The usual watcher-and-copy set-up: inotifywait reports each closed file, one rsync copies it.
void run_latency_peer(const std::string& dir, const std::string& dst, int count) {
  std::string script =
      "set -e; f=$(mktemp -u); mkfifo \"$f\"; "
      "inotifywait -m -e close_write --format '%w%f' '" + dir + "' > \"$f\" & w=$!; "
      "while read -r p; do rsync -a \"$p\" '" + dst + "/'; echo copied; done < \"$f\" & r=$!; "
      "read _ || true; kill $w $r; rm -f \"$f\"";
  auto watcher = spawn_agent("/bin/sh", {"-c", script});
  if (!watcher) die("inotifywait");
  // Edits count only once the watch is set.
  std::string said;
  while (said.find("Watches established.") == std::string::npos) {
    char c;
    if (::read(watcher->errors.get(), &c, 1) != 1) die("inotifywait stopped");
    said += c;
  }
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    auto closed = edit(dir + "/peer-edited-" + std::to_string(i) + ".txt", i);
    for (char c = 0; c != '\n';)
      if (::read(watcher->output.get(), &c, 1) != 1) die("watcher stopped");
    ms.push_back(seconds_since(closed) * 1000);
  }
  print_percentiles(ms);
  close_input(*watcher);
  wait_exit(*watcher, 10s);
}

// The floor under the agent's figure: the kernel's notifications and the two processes' wake-ups
// alone, which on an idle virtual machine are most of it. A process that does nothing but wait for
// the edits' closes, as the agent waits, answers each with one byte over a pipe.
void run_latency_floor(const std::string& dir, int count) {
  int notify = inotify_init1(IN_CLOEXEC);
  if (notify < 0 || inotify_add_watch(notify, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) < 0) die("inotify");
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) die("pipe");
  pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) {
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (true) {
      pollfd ready{notify, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0) continue;
      ssize_t n = ::read(notify, buffer.data(), buffer.size());
      bool closed = false;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event event;
        std::memcpy(&event, buffer.data() + at, sizeof event);
        closed = closed || (event.mask & IN_CLOSE_WRITE);
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
      if (closed && ::write(answer[1], "x", 1) != 1) _exit(1);
    }
  }
  close(answer[1]);
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    auto closed = edit(dir + "/floor-edited-" + std::to_string(i) + ".txt", i);
    pollfd ready{answer[0], POLLIN, 0};
    char c;
    if (poll(&ready, 1, 10000) != 1 || ::read(answer[0], &c, 1) != 1) die("no answer for an edit");
    ms.push_back(seconds_since(closed) * 1000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  print_percentiles(ms);
}

// Cuts the agent's output with the harness's reader and only counts the Data bodies, so that the
// figure is the agent's sending and the cutting every supervisor does, not a decoding copy.
void run_outbound(const std::string& file) {
  std::filesystem::path path(file);
  std::uint64_t size = std::filesystem::file_size(path);
  AgentProcess agent = start_agent(path.parent_path().string());
  std::uint64_t got = 0;
  auto start = Clock::now();
  sent(send(agent, Fetch{1, path.filename().string()}), "the agent");
  while (got < size) {
    auto body = next_body(agent, 600s);
    if (!body) die("the agent stopped");
    if (!body->empty() && (*body)[0] == 3) got += body->size() - 1;
  }
  double s = seconds_since(start);
  std::printf("mib %.0f seconds %.3f mib_per_second %.0f\n", got / 1048576.0, s, got / 1048576.0 / s);
}

void run_inbound(const std::string& dir, int mib) {
  AgentProcess agent = start_agent(dir);
  std::mt19937_64 rng(2);
  std::vector<std::uint8_t> frame(5 + 1024 * 1024);
  for (std::size_t i = 5; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(rng());
  std::uint32_t length = 1 + 1024 * 1024;
  std::memcpy(frame.data(), &length, 4);
  frame[4] = 3;
  // The agent's answers are read while the bytes go out, as a supervisor does: a file already
  // standing at the path is reported (sent whole) before the Put is taken, and an unread pipe
  // would stop both sides.
  std::optional<Done> done;
  std::thread answers([&] {
    while (auto frame = next_frame(agent, 600s))
      if (auto* d = std::get_if<Done>(&*frame); d && d->id == 1) {
        done = *d;
        return;
      }
  });
  auto start = Clock::now();
  sent(send(agent, Put{1, "inbound.bin", PutMode::create, 0644, 0, std::uint64_t(mib) * 1048576, std::nullopt}),
       "the agent");
  for (int i = 0; i < mib; ++i) sent(send_raw(agent, frame), "the agent");
  answers.join();
  double s = seconds_since(start);
  if (!done || !done->error.empty()) die("inbound failed");
  std::printf("mib %d seconds %.3f mib_per_second %.0f\n", mib, s, mib / s);
}

// The supervisor's edits of files the agent agreed on: every Put carries its base, is checked
// against the agent's record and the file as it stands, and replaces the file through a temporary
// one. All go out at once, in large writes, while the answers are read.
void run_overwrite(const std::string& dir) {
  AgentProcess agent = start_agent(dir);
  std::vector<Entry> files;
  for (Entry& e : scan(agent))
    if (e.kind == EntryKind::file) files.push_back(std::move(e));
  std::string failure;
  std::thread answers([&] {
    for (std::size_t done = 0; done < files.size();) {
      auto frame = next_frame(agent, 600s);
      if (!frame) {
        failure = "the agent stopped";
        return;
      }
      if (auto* d = std::get_if<Done>(&*frame)) {
        ++done;
        if (!d->error.empty() && failure.empty()) failure = d->error;
      }
    }
  });
  auto start = Clock::now();
  const std::string bytes(100, 'e');
  std::vector<std::uint8_t> out, one;
  std::uint64_t id = 2;
  for (const Entry& e : files) {
    encode_frame(one, Put{id++, e.path, PutMode::replace, 0644, 1'700'000'000'000'000'000, bytes.size(), Base{e.size, e.mtime_ns}});
    out.insert(out.end(), one.begin(), one.end());
    encode_frame(one, Data{bytes});
    out.insert(out.end(), one.begin(), one.end());
    if (out.size() > (1 << 20)) sent(send_raw(agent, out), "the agent"), out.clear();
  }
  sent(send_raw(agent, out), "the agent");
  answers.join();
  double s = seconds_since(start);
  if (!failure.empty()) die("overwrite: " + failure);
  std::printf("files %zu seconds %.3f puts_per_second %.0f\n", files.size(), s, files.size() / s);
}

// Runs of a thousand, each waited for, so that the kernel's event queue never overflows and the
// figure is the agent's removal from one large folder rather than a rescan.
void run_removals(const std::string& dir, int count) {
  std::string folder = dir + "/wide";
  std::filesystem::create_directories(folder);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("entry-" + std::to_string(i) + "-xxxxxxxxxxxxxxxxxxxx.txt");
    int fd = open((folder + "/" + names.back()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("create");
    close(fd);
  }
  std::shuffle(names.begin(), names.end(), std::mt19937(5));
  AgentProcess agent = start_agent(dir);
  scan(agent);
  auto start = Clock::now();
  for (std::size_t at = 0; at < names.size(); at += 1000) {
    std::size_t end = std::min(names.size(), at + 1000);
    for (std::size_t i = at; i < end; ++i)
      if (unlink((folder + "/" + names[i]).c_str()) != 0) die("unlink");
    for (std::size_t seen = at; seen < end;) {
      auto frame = next_frame(agent, 600s);
      if (!frame) die("no Remove");
      if (std::holds_alternative<Overflow>(*frame)) die("the kernel's event queue overflowed");
      if (std::holds_alternative<Remove>(*frame)) ++seen;
    }
  }
  double s = seconds_since(start);
  std::printf("removals %d seconds %.3f per_second %.0f\n", count, s, count / s);
}

void run_folder_removal(const std::string& dir, int files) {
  std::string tree = dir + "/tree";
  for (int i = 0; i < files; ++i) {
    std::string folder = tree + "/part-" + std::to_string(i / 100);
    if (i % 100 == 0) std::filesystem::create_directories(folder);
    int fd = open((folder + "/entry-" + std::to_string(i) + ".txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1) die("create");
    close(fd);
  }
  AgentProcess agent = start_agent(dir);
  scan(agent);
  auto start = Clock::now();
  if (!send(agent, Remove{2, "tree"})) die("remove");
  while (true) {
    auto frame = next_frame(agent, 600s);
    if (!frame) die("no answer to the Remove");
    auto* done = std::get_if<Done>(&*frame);
    if (!done || done->id != 2) continue;
    if (!done->error.empty()) die("remove: " + done->error);
    break;
  }
  double s = seconds_since(start);
  std::printf("files %d seconds %.3f per_second %.0f\n", files, s, files / s);
}

void run_rss(const std::string& dir) {
  AgentProcess agent = start_agent(dir);
  auto entries = scan(agent);
  // One more answer, so that the agent has gone back to waiting (and given back what it freed)
  // before its memory is read: a Fetch of a path that is not there is answered with a Remove.
  if (!send(agent, Fetch{2, "not-there"})) die("fetch");
  while (true) {
    auto frame = next_frame(agent, 60s);
    if (!frame) die("no answer to the Fetch");
    if (auto* r = std::get_if<Remove>(&*frame); r && r->id == 2) break;
  }
  std::string status = "/proc/" + std::to_string(agent.pid) + "/status";
  FILE* in = std::fopen(status.c_str(), "r");
  char line[256];
  long rss = 0, hwm = 0;
  while (in && std::fgets(line, sizeof line, in)) {
    std::sscanf(line, "VmRSS: %ld", &rss);
    std::sscanf(line, "VmHWM: %ld", &hwm);
  }
  if (in) std::fclose(in);
  std::printf("entries %zu rss_kib %ld hwm_kib %ld\n", entries.size(), rss, hwm);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 6 && a[0] == "generate")
    generate(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoul(a[4]), std::stoul(a[5]));
  else if (a.size() == 3 && a[0] == "bigfile") bigfile(a[1], std::stoi(a[2]));
  else if (a.size() == 2 && a[0] == "scan") run_scan(a[1]);
  else if (a.size() == 3 && a[0] == "mirror") run_mirror(a[1], a[2]);
  else if (a.size() == 3 && a[0] == "latency") run_latency(a[1], std::stoi(a[2]));
  else if (a.size() == 4 && a[0] == "latency-peer") run_latency_peer(a[1], a[2], std::stoi(a[3]));
  else if (a.size() == 3 && a[0] == "latency-floor") run_latency_floor(a[1], std::stoi(a[2]));
  else if (a.size() == 2 && a[0] == "outbound") run_outbound(a[1]);
  else if (a.size() == 3 && a[0] == "inbound") run_inbound(a[1], std::stoi(a[2]));
  else if (a.size() == 2 && a[0] == "overwrite") run_overwrite(a[1]);
  else if (a.size() == 3 && a[0] == "removals") run_removals(a[1], std::stoi(a[2]));
  else if (a.size() == 2 && a[0] == "rss") run_rss(a[1]);
  else if (a.size() == 3 && a[0] == "folder-removal") run_folder_removal(a[1], std::stoi(a[2]));
  else die("unknown command; see the top of sync_bench.cpp");
  return 0;
}
