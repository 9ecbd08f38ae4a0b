// The kit as the application with a person at the keyboard: the tests that type through the X server (XTest).
// Include it last: the X11 headers it brings define macros.
#pragma once

#include "tests/gtk/KitOnScreen.h"
#include "tests/gtk/PersonAtKeyboard.h"

namespace pelora::testsupport {

// Skipped without an X connection to type to; each test starts with the sandbox's records cleared.
class KitAtTheKeyboard : public KitAsTheApplication {
 protected:
  void SetUp() override {
    KitAsTheApplication::SetUp();
    if (IsSkipped()) return;
    if (!person_.ready()) GTEST_SKIP() << "no X connection for XTest";
    sandbox_->clearRecords();
  }

  PersonAtKeyboard person_;
};

}  // namespace pelora::testsupport
