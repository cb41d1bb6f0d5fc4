#pragma once
// A test's host folder and the copy a container would bind, in a fresh folder of the test's own
// that goes with the test, and the mirror between them once the test starts one.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "standin/shares/mirror.h"

namespace pemrow::standin {

class MirrorFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterized test's name holds a slash: one folder all the same, which goes whole.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = std::filesystem::path(::testing::TempDir()) / ("mirror-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(dir_);
    host_ = dir_ / "host";
    copy_ = dir_ / "copy";
    std::filesystem::create_directories(host_);
    std::filesystem::create_directories(copy_);
  }
  void TearDown() override {
    mirror_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_, host_, copy_;
  std::unique_ptr<Mirror> mirror_;
};

}  // namespace pemrow::standin
