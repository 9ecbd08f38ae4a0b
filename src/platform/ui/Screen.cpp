/*
 * Keeps one set of screen settings for the whole process, shared by the accessors behind one
 * mutex. Setters only record the value, so code that depends on the screen has to read it again to
 * see a change.
 */
#include "platform/ui/Screen.h"

#include "platform/testing/PlatformTesting.h"

#include <mutex>

namespace pelora::platform {
namespace {

struct State {
  std::mutex mutex;
  Rect bounds{0, 0, 375, 812};
  double scale = 3;
  int idiom = 0;
  DeviceOrientation orientation = DeviceOrientation::portrait;
};

// Built at the first call, so it is ready even for code that runs during static initialisation.
State& state() {
  static State s;
  return s;
}

}  // namespace

Screen& Screen::main() {
  static Screen screen;
  return screen;
}

Rect Screen::bounds() const {
  std::lock_guard lock(state().mutex);
  return state().bounds;
}

void Screen::setBounds(const Rect& bounds) {
  std::lock_guard lock(state().mutex);
  state().bounds = bounds;
}

int Screen::userInterfaceIdiom() const {
  std::lock_guard lock(state().mutex);
  return state().idiom;
}

void Screen::setUserInterfaceIdiom(int idiom) {
  std::lock_guard lock(state().mutex);
  state().idiom = idiom;
}

double Screen::scale() const {
  std::lock_guard lock(state().mutex);
  return state().scale;
}

void Screen::setScale(double scale) {
  std::lock_guard lock(state().mutex);
  // Zero, negative and NaN scales fail the test and become 1, so dividing by the scale stays
  // possible.
  state().scale = scale > 0 ? scale : 1;
}

DeviceOrientation Screen::deviceOrientation() const {
  std::lock_guard lock(state().mutex);
  return state().orientation;
}

void Screen::setDeviceOrientation(DeviceOrientation orientation) {
  std::lock_guard lock(state().mutex);
  state().orientation = orientation;
}

// Repeats the initial values of State by hand: change both together.
void resetScreenForTesting() {
  std::lock_guard lock(state().mutex);
  state().bounds = Rect(0, 0, 375, 812);
  state().scale = 3;
  state().idiom = 0;
  state().orientation = DeviceOrientation::portrait;
}

}  // namespace pelora::platform
