#include "platform/net/Connectivity.h"

#include <thread>

namespace pelora::platform {

namespace {

class RetryingConnectivity : public Connectivity {
 public:
  explicit RetryingConnectivity(std::chrono::milliseconds pause) : pause_(pause) {}
  void whenReachable(std::function<void()> ready) override {
    // A short-lived thread per wait: waits are rare (only while offline) and must not hold a transfer thread.
    std::thread([pause = pause_, ready = std::move(ready)] {
      std::this_thread::sleep_for(pause);
      ready();
    }).detach();
  }

 private:
  std::chrono::milliseconds pause_;
};

}  // namespace

std::shared_ptr<Connectivity> makeRetryingConnectivity(std::chrono::milliseconds pause) {
  return std::make_shared<RetryingConnectivity>(pause);
}

}  // namespace pelora::platform
