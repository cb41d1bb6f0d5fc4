#include "tests/registry_fixture/pull_stage.h"

namespace pemrow::testing {

Status PullStage::start_pull_stage(const std::string& repo) {
  auto started = LoopbackRegistry::start();
  if (!started) return fail(with_context("start the registry", started.error()));
  registry = std::move(*started);
  if (auto pushed = registry->push_busybox(repo, "1"); !pushed) {
    return fail(with_context("push " + repo + ":1", pushed.error()));
  }
  // A layer is about a megabyte: the relay passes the registry's small answers and holds it.
  auto relayed = ThrottledRelay::start(registry->host(), 64 * 1024);
  if (!relayed) return fail(with_context("start the relay", relayed.error()));
  relay = std::move(*relayed);
  env.set("PEMROW_INSECURE_REGISTRIES", registry->host() + "," + relay->host());
  auto standin_started = Standin::start(env);
  if (!standin_started) return fail(with_context("start the stand-in", standin_started.error()));
  standin = std::move(*standin_started);
  return {};
}

}  // namespace pemrow::testing
