// The desktop trash of a test run, in a scratch folder beside the tests'
// own folders so that both share a file system. GIO reads the variables
// once: register it as a global test environment, before any test runs.
#pragma once

#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "tests/support/Scratch.h"

namespace testsupport {

class TScratchTrashHome : public ::testing::Environment {
 public:
  explicit TScratchTrashHome(std::string prefix) : FPrefix(std::move(prefix)) {}
  void SetUp() override {
    FHome = std::make_unique<TScratchFolder>(FPrefix);
    setenv("HOME", FHome->Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (*FHome / "data").c_str(), 1);
    setenv("GIO_USE_VFS", "local", 1);
  }
  void TearDown() override { FHome.reset(); }

 private:
  std::string FPrefix;
  std::unique_ptr<TScratchFolder> FHome;
};

}  // namespace testsupport
#endif
