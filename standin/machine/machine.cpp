/*
 * Runs the machine's life cycle as coroutines over one shared state: starting reads the
 * configuration, launches the engine, waits for its ping and boots the containers; stopping undoes
 * this in reverse. A watcher runs beside them and turns an engine's unexpected end into a failure.
 * Each start or stop takes a new run number, and a coroutine that finds its number outdated after
 * a wait leaves the state alone. Each change is published with a rising sequence number, which
 * wakes those waiting for news.
 */
#include "standin/machine/machine.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "standin/config/host_limits.h"
#include "standin/machine/engine_bridges.h"
#include "standin/machine/engine_client.h"
#include "standin/machine/machine_containers.h"

namespace pemrow::standin {
namespace asio = boost::asio;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

// Two 32-bit draws padded to eight hex digits each, so the id has a fixed length of 16.
std::string new_instance_id() {
  std::random_device random;
  return fmt::format("{:08x}{:08x}", random(), random());
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
}

// Waits until the process behind `pidfd` has exited, or `limit` has passed; true when it exited.
asio::awaitable<bool> wait_exit(int pidfd, std::chrono::steady_clock::duration limit) {
  auto executor = co_await asio::this_coro::executor;
  // The descriptor object closes what it holds, so it gets a duplicate and the original stays with
  // its owner.
  asio::posix::stream_descriptor exit(executor, ::dup(pidfd));
  asio::steady_timer timer(executor, limit);
  boost::system::error_code ec;
  // Both waits store their error instead of throwing; index 0 means the exit wait ended first.
  auto outcome = co_await (exit.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(use_awaitable, ec)) ||
                           timer.async_wait(asio::redirect_error(use_awaitable, ec)));
  co_return outcome.index() == 0;
}

}  // namespace

// The timer is set never to expire and serves as a signal: waiters sleep on it and publishing
// cancels it, which wakes them.
Machine::Machine(asio::any_io_executor executor, MachineOptions options)
    : executor_(executor),
      options_(std::move(options)),
      layout_(engine_layout(options_.root, options_.engine_socket)),
      changed_(executor, asio::steady_timer::time_point::max()) {
  state_.version = std::string(standin_version());
  state_.live = true;
}

Machine::~Machine() { *alive_ = false; }

// Must follow each change of the state that observers should see; it numbers the state, keeps a
// copy among the last 64 and wakes the waiters.
void Machine::publish() {
  ++state_.seq;
  state_.live = true;
  history_.push_back(state_);
  if (history_.size() > 64) history_.pop_front();
  changed_.cancel();
}

std::vector<MachineState> Machine::reports_after(std::uint64_t seen) const {
  // With reports 10 to 73 kept, a reader that saw 9 gets all of them, but one that saw 8 has
  // missed report 9 and gets just the current state.
  if (history_.empty() || history_.front().seq > seen + 1) return {state_};
  std::vector<MachineState> reports;
  for (const auto& report : history_) {
    if (report.seq > seen) reports.push_back(report);
  }
  return reports;
}

asio::awaitable<void> Machine::wait_newer_than(std::uint64_t seen) {
  // The number is checked before sleeping, so a report published earlier is not missed, and again
  // after each wake-up.
  while (state_.seq <= seen) {
    boost::system::error_code ec;
    co_await changed_.async_wait(asio::redirect_error(use_awaitable, ec));
  }
}

void Machine::set_api_ready(bool ready) {
  if (ready == api_ready_) return;
  api_ready_ = ready;
  if (on_api_ready) on_api_ready(ready);
}

// Starting twice is accepted without effect, while a start during a stop is refused as busy.
// Raising the run number makes coroutines of earlier runs outdated.
RequestOutcome Machine::start() {
  if (state_.phase == Phase::starting || state_.phase == Phase::running) return RequestOutcome::accepted;
  if (state_.phase == Phase::stopping) return RequestOutcome::busy;
  asio::co_spawn(executor_, run_start(++run_), asio::detached);
  return RequestOutcome::accepted;
}

// A failed machine can be stopped too, which runs the full clean-up and brings it to the stopped
// phase.
RequestOutcome Machine::stop() {
  if (state_.phase == Phase::stopping) return RequestOutcome::accepted;
  if (state_.phase == Phase::stopped) {
    return RequestOutcome::accepted;
  }
  asio::co_spawn(executor_, run_stop(++run_), asio::detached);
  return RequestOutcome::accepted;
}

asio::awaitable<void> Machine::shut_down() {
  while (state_.phase == Phase::stopping) co_await wait_newer_than(state_.seq);
  if (engine_ || state_.phase == Phase::starting || state_.phase == Phase::running) co_await run_stop(++run_);
}

// The API is withdrawn and the containers' end announced before the failure is published, so
// whoever sees the failed phase finds both done.
void Machine::fail_run(Reason reason) {
  set_api_ready(false);
  if (after_containers_stop) after_containers_stop();
  state_.phase = Phase::failed;
  state_.step.reset();
  state_.api_ready = false;
  state_.ready_at.reset();
  state_.reason = std::move(reason);
  publish();
}

asio::awaitable<bool> Machine::engine_answers() {
  auto reply = co_await engine_request(options_.engine_socket, "GET", "/_ping", {}, std::chrono::seconds(2));
  co_return reply && reply->status == 200;
}

asio::awaitable<void> Machine::run_start(std::uint64_t run) {
  // Everything is reset but the sequence number: if that fell back, those waiting for a newer
  // state would sleep on.
  state_ = MachineState{Phase::starting, "read_config", std::nullopt, state_.seq, true, false, {}, {}, {}, {}, {},
                        std::string(standin_version())};
  publish();

  auto read = read_config(options_.root / "config.toml");
  if (auto* problem = std::get_if<ConfigProblem>(&read)) {
    std::string code = problem->kind == ConfigProblem::Kind::missing ? "not_initialized" : "config_invalid";
    fail_run(Reason{code, problem->message});
    co_return;
  }
  const ConfigFile& config = std::get<ConfigFile>(read);
  if (auto breach = find_limit_breach(config.values, host_limits(options_.root))) {
    fail_run(Reason{"resources_exceed_host", breach->message});
    co_return;
  }
  // The values this run started with, kept apart from the file, which may be edited while the
  // machine runs.
  applied_config_ = config.values;
  state_.instance = new_instance_id();
  state_.applied = Applied{static_cast<std::uint32_t>(config.values.cpus),
                           static_cast<std::uint32_t>(config.values.memory_gib),
                           static_cast<std::uint32_t>(config.values.disk_gib), config.hash};

  if (!options_.external_engine && !engine_) {
    state_.step = "start_engine";
    publish();
    if (auto prepared = prepare_engine_files(layout_); !prepared) {
      fail_run(Reason{"engine_start_failed", long_text(prepared.error())});
      co_return;
    }
    std::error_code ec;
    // A Unix socket cannot be bound to a path that already exists, so one left by an earlier
    // engine goes first.
    std::filesystem::remove(options_.engine_socket, ec);
    auto child = DaemonChild::start({engine_command(layout_), engine_environment(layout_), layout_.log, true});
    if (!child) {
      fail_run(Reason{"engine_start_failed", long_text(child.error())});
      co_return;
    }
    engine_ = std::make_unique<DaemonChild>(std::move(*child));
    // Lets a watcher tell the engine it was started for from a later one in the same field.
    ++engine_generation_;
  }
  // Spawned after the engine is stored, because the watcher chooses between process and ping by
  // whether there is one.
  asio::co_spawn(executor_, watch_engine(run), asio::detached);

  state_.step = "wait_for_api";
  publish();
  auto deadline = std::chrono::steady_clock::now() + options_.start_limit;
  // The deadline is checked only after a failed ping, so an engine that answers late but before
  // the next check still counts as started.
  while (!co_await engine_answers()) {
    // A stop or the watcher may have acted during the wait; the state then belongs to them and
    // must not be touched. The same check follows the later waits.
    if (run != run_ || state_.phase != Phase::starting) co_return;
    if (std::chrono::steady_clock::now() >= deadline) {
      co_await end_engine();
      fail_run(Reason{"engine_timeout", "the engine's API did not answer in time; see logs/engine.log"});
      co_return;
    }
    co_await sleep_for(std::chrono::milliseconds(100));
  }
  if (run != run_ || state_.phase != Phase::starting) co_return;
  // Mirrored folders are whole in their copies before a container that binds one resumes.
  if (before_containers_start) before_containers_start();
  // Has no deadline of its own: the start limit covers only the engine's first answer, so this
  // polls until permission comes or the run is over.
  while (containers_may_start && !containers_may_start()) {
    co_await sleep_for(std::chrono::milliseconds(100));
    if (run != run_ || state_.phase != Phase::starting) co_return;
  }
  // The containers of an external engine are not stopped or started by this machine.
  if (!options_.external_engine) {
    state_.step = "start_containers";
    publish();
    co_await boot_containers();
    if (run != run_ || state_.phase != Phase::starting) co_return;
  }
  // The running state is published before the readiness callback is called, so the callback finds
  // it in place.
  state_.phase = Phase::running;
  state_.step.reset();
  state_.api_ready = true;
  state_.ready_at = std::chrono::system_clock::now();
  publish();
  set_api_ready(true);
}

// Watches an engine started here by its pidfd, and an external one by pinging it. The first way
// outlasts the run and ends with the process; the second ends with the run.
asio::awaitable<void> Machine::watch_engine(std::uint64_t run) {
  if (engine_) {
    // Noted before the wait, as the engine field may be cleared or replaced while this sleeps.
    std::uint64_t generation = engine_generation_;
    int pidfd = engine_->exit_fd();
    // The limit has no meaning of its own; when a day passes the wait simply starts again.
    while (!co_await wait_exit(pidfd, std::chrono::hours(24))) {
    }
    // The engine that was watched is gone already when a stop ended it (or a newer one runs).
    if (!engine_ || generation != engine_generation_) co_return;
    auto status = engine_->reap();
    engine_.reset();
    // Its containers run on without it (each under its own monitor): ended as a machine's
    // failure would end them.
    set_api_ready(false);
    // Goes without the API because the engine that served it is gone. It comes before the
    // callback, which announces that the containers have stopped.
    co_await stop_containers_without_api(layout_);
    if (after_containers_stop) after_containers_stop();
    end_engine_processes(layout_);
    release_engine_mounts(layout_);
    release_engine_bridges(layout_.networks);
    // During a stop the phase is left alone, since the stopping coroutine publishes the outcome
    // itself.
    if (state_.phase == Phase::starting || state_.phase == Phase::running) {
      fail_run(Reason{"engine_exited", fmt::format("the engine stopped unexpectedly ({}); see logs/engine.log",
                                                   status.value_or("ended"))});
    }
    co_return;
  }
  // An engine of its own: watched by its ping while this run lasts.
  int misses = 0;
  while (run == run_ && (state_.phase == Phase::starting || state_.phase == Phase::running)) {
    co_await sleep_for(std::chrono::seconds(1));
    // Misses are not counted while starting, when pings are expected to fail and the start has its
    // own deadline.
    if (run != run_ || state_.phase != Phase::running) continue;
    misses = co_await engine_answers() ? 0 : misses + 1;
    // Three misses in a row are needed and one answer resets the count. With a pause of 1s and a
    // ping limit of 2s, a hung engine is noticed after about 9s.
    if (misses >= 3) {
      fail_run(Reason{"engine_exited", "the engine stopped answering"});
      co_return;
    }
  }
}

// A boot: containers left running by a supervisor that ended without stopping its machine are
// stopped first, then those whose restart policy asks for it start.
asio::awaitable<void> Machine::boot_containers() {
  auto resume = take_resume_list(layout_.dir / "resume.json");
  auto leftovers = co_await stop_running_containers(options_.engine_socket);
  resume.insert(resume.end(), leftovers.resume.begin(), leftovers.resume.end());
  auto held_back = co_await start_restarting_containers(options_.engine_socket, std::move(resume), may_resume);
  // Containers not allowed to resume yet are written back, so a later stop or boot finds them
  // again.
  save_resume_list(layout_.dir / "resume.json", held_back);
}

// Asks the engine to end, kills it after the stop limit, and returns true only if the kill was
// needed. Without an engine it does nothing and returns false.
asio::awaitable<bool> Machine::end_engine() {
  if (!engine_) co_return false;
  bool forced = false;
  engine_->signal(SIGTERM);
  if (!co_await wait_exit(engine_->exit_fd(), options_.engine_stop_limit)) {
    forced = true;
    engine_->signal(SIGKILL);
    co_await wait_exit(engine_->exit_fd(), std::chrono::seconds(10));
  }
  // Reaping first clears the pid, so destroying the object does not send another kill.
  engine_->reap();
  engine_.reset();
  release_engine_mounts(layout_);
  std::error_code ec;
  std::filesystem::remove(options_.engine_socket, ec);
  co_return forced;
}

asio::awaitable<void> Machine::run_stop(std::uint64_t run) {
  set_api_ready(false);
  state_.phase = Phase::stopping;
  state_.api_ready = false;
  state_.step = "stop_containers";
  state_.reason.reset();
  publish();
  bool containers_left = false;
  if (engine_ || options_.external_engine) {
    if (!options_.external_engine) {
      auto stopped = co_await stop_running_containers(options_.engine_socket);
      // Those held back at the start are still to resume, beside those running now.
      auto resume = take_resume_list(layout_.dir / "resume.json");
      for (auto& id : stopped.resume) {
        // Keeps each id once: a saved list of a, b and stopped containers b, c give a, b, c.
        if (std::find(resume.begin(), resume.end(), id) == resume.end()) resume.push_back(std::move(id));
      }
      save_resume_list(layout_.dir / "resume.json", resume);
      // If the API could not stop them all, the rest are stopped once the engine is gone, and the
      // callback waits for that; either way it is called once.
      containers_left = !stopped.complete;
    }
    state_.step = "stop_engine";
    publish();
  }
  // What containers wrote while they stopped reaches the host before the mirrors end.
  if (!containers_left && after_containers_stop) after_containers_stop();
  bool forced = co_await end_engine();
  if (containers_left) co_await stop_containers_without_api(layout_);
  if (containers_left && after_containers_stop) after_containers_stop();
  if (!options_.external_engine) {
    end_engine_processes(layout_);
    // A container's clean-up process that outlived the engine may have mounted the storage again
    // before it was ended: what it left mounted goes too.
    release_engine_mounts(layout_);
    release_engine_bridges(layout_.networks);
  }
  if (run != run_) co_return;
  // A fresh state drops the instance, applied values and ready time of the ended run but carries
  // the sequence number on.
  state_ = MachineState{Phase::stopped, std::nullopt, std::nullopt, state_.seq, true, false, {}, {}, {}, {}, {},
                        std::string(standin_version())};
  // The stop still succeeded, so the phase is stopped and not failed; the reason only records that
  // a kill was needed.
  if (forced) state_.reason = Reason{"shutdown_forced", "the engine did not stop in time and was killed"};
  applied_config_.reset();
  publish();
}

}  // namespace pemrow::standin
