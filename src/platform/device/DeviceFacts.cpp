/*
 * Keeps the process-wide provider behind one mutex and hands out shared_ptr copies, so a caller's
 * provider outlives its replacement by setCurrent, where null installs a fresh LinuxDeviceFacts
 * whose interface list has yet to be read.
 */
#include "platform/device/DeviceFacts.h"

#include <mutex>

#include "platform/device/LinuxDeviceFacts.h"

namespace pelora::platform {
namespace {

std::mutex& providerMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const DeviceFacts>& provider() {
  static std::shared_ptr<const DeviceFacts> p = std::make_shared<LinuxDeviceFacts>();
  return p;
}

}  // namespace

std::shared_ptr<const DeviceFacts> DeviceFacts::current() {
  std::lock_guard<std::mutex> lock(providerMutex());
  return provider();
}

void DeviceFacts::setCurrent(std::shared_ptr<const DeviceFacts> facts) {
  std::lock_guard<std::mutex> lock(providerMutex());
  provider() = facts ? std::move(facts) : std::make_shared<LinuxDeviceFacts>();
}

}  // namespace pelora::platform
