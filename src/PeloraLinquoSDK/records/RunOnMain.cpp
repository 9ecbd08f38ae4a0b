/*
 * Calls a task in place on the main thread, so there it has finished before runOnMain returns, and
 * otherwise hands it to the main queue.
 */
#include "PeloraLinquoSDK/records/RunOnMain.h"

#include "platform/dispatch/Dispatch.h"

namespace pelora {

void runOnMain(std::function<void()> task) {
  if (platform::isMainThread()) {
    task();
  } else {
    platform::MainQueue::shared().post(std::move(task));
  }
}

}  // namespace pelora
