// A scratch folder in the temporary folder for one test, removed afterwards,
// and small file helpers for the OS tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Os.h"
#include "tests/support/Scratch.h"

namespace os = rtl::os;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FScratch = std::make_unique<testsupport::TScratchFolder>("rtlos_");
    FDir = FScratch->Path();
    ASSERT_TRUE(os::DirectoryExists(FDir));
  }
  void TearDown() override { FScratch.reset(); }
  std::string Path(const std::string& name) const { return FDir + os::PathDelim + name; }

  std::unique_ptr<testsupport::TScratchFolder> FScratch;
  std::string FDir;
};
