// When the network may be reachable again, for clients that wait for connectivity instead of failing at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace pelora::platform {

class Connectivity {
 public:
  virtual ~Connectivity() = default;
  // Calls `ready` once (from any thread, never inline) when it is worth trying the network again.
  virtual void whenReachable(std::function<void()> ready) = 0;
};

// Linux offers no reachability notice a library can rely on: this one tries again after a short pause.
std::shared_ptr<Connectivity> makeRetryingConnectivity(
    std::chrono::milliseconds pause = std::chrono::milliseconds(500));

}  // namespace pelora::platform
