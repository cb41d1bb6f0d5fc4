/*
 * Supplies presenter tests with machine and hub states, and with a fixture that makes PATH a
 * directory holding just two small scripts. Presenters see the presence as last probed, so the
 * fixture probes again after each change of PATH.
 */
#pragma once
// The machine states the presenters are shown, and the WSL programs some of their views look for,
// found on a PATH of the test's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app-windows/model/container_fixtures.h"
#include "app-windows/model/hub_state.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/model/wsl_presence.h"

namespace pemrow {

inline VmState vm(Phase phase, bool live = false, bool api = false, std::optional<Reason> reason = std::nullopt) {
  VmState v;
  v.state = phase;
  v.live = live;
  v.api_ready = api;
  v.reason = reason;
  return v;
}

class WithWsl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("pemrow-wsl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (const char* name : {"wsl", "wslc"}) std::ofstream(dir_ / name) << "#!/bin/sh\n";
    // getenv returns null for an unset PATH, which a string cannot be built from. It is kept as
    // empty, and teardown then sets an empty PATH.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir_.c_str(), 1);
    probe_wsl_presence();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
    // Runs after PATH is restored, so the scripts just removed do not stay recorded as present.
    probe_wsl_presence();
  }
  std::filesystem::path dir_;
  std::string old_path_;
};

inline HubState usable_state(ContainerMap map) {
  HubState s;
  s.vm = vm(Phase::running, true, true);
  s.containers = std::move(map);
  return s;
}

}  // namespace pemrow
