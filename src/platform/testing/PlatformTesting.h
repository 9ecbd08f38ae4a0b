// Test-only set-up of the platform layer's process-wide state. Kept out of the host-facing headers; only the kit's
// own tests, sandbox and benchmarks include it.
#pragma once

namespace pelora::platform {

// Drops pending main-queue tasks, timers and the wake-up handler, and drains the wake-up descriptor.
void resetMainQueueForTesting();
// Disconnects every scene (and with them their windows) and makes the application active again.
void resetApplicationForTesting();
// The main screen back to 375 x 812 points, scale 3, phone, portrait.
void resetScreenForTesting();
// Takes view-controller transitions into the test's hands (process-wide); ViewController::completePendingTransitions()
// runs them.
void setManualTransitionsForTesting(bool manual);

}  // namespace pelora::platform
