// The kit's one hop to the main queue, for outcomes that may end on another thread (a host's answer, a background
// queue) but must reach the host or a screen on the main queue. Safe from any thread.
#pragma once

#include <functional>

namespace pelora {

// Runs `task` at once on the main thread; from any other thread, posts it to the main queue.
void runOnMain(std::function<void()> task);

}  // namespace pelora
