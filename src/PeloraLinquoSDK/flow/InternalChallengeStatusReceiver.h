// The flow's receiver of a native challenge's outcome: each operation calls its closure and does nothing else. The
// transaction holds it until it is closed; called on whatever thread the engine reports from.
#pragma once

#include <functional>

#include "PeloraLinquoSDK/threeds/ChallengeStatusReceiver.h"

namespace pelora {

class InternalChallengeStatusReceiver : public ChallengeStatusReceiver {
 public:
  InternalChallengeStatusReceiver(std::function<void(const CompletionEvent&)> completedBlock,
                                  std::function<void()> cancelledBlock, std::function<void()> timedoutBlock,
                                  std::function<void(const ProtocolErrorEvent&)> protocolErrorBlock,
                                  std::function<void(const RuntimeErrorEvent&)> runtimeErrorBlock)
      : completedBlock_(std::move(completedBlock)),
        cancelledBlock_(std::move(cancelledBlock)),
        timedoutBlock_(std::move(timedoutBlock)),
        protocolErrorBlock_(std::move(protocolErrorBlock)),
        runtimeErrorBlock_(std::move(runtimeErrorBlock)) {}

  void completed(const CompletionEvent& event) override { completedBlock_(event); }
  void cancelled() override { cancelledBlock_(); }
  void timedout() override { timedoutBlock_(); }
  void protocolError(const ProtocolErrorEvent& event) override { protocolErrorBlock_(event); }
  void runtimeError(const RuntimeErrorEvent& event) override { runtimeErrorBlock_(event); }

 private:
  const std::function<void(const CompletionEvent&)> completedBlock_;
  const std::function<void()> cancelledBlock_;
  const std::function<void()> timedoutBlock_;
  const std::function<void(const ProtocolErrorEvent&)> protocolErrorBlock_;
  const std::function<void(const RuntimeErrorEvent&)> runtimeErrorBlock_;
};

}  // namespace pelora
