// Window tests need a display: the toolkit is started once per test
// program, and a missing display fails the run with a plain message.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "toolkit/Forms.h"

namespace tktest {

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      tk::Application.Initialize();
    } catch (const std::exception& e) {
      FAIL() << "window tests need a display (run under Xvfb with DISPLAY set): " << e.what();
    }
  }
};

inline const bool kDisplayRegistered =
    (::testing::AddGlobalTestEnvironment(new DisplayEnvironment), true);

}  // namespace tktest
