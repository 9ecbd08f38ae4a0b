// The receiver of a challenge's outcome, and its event records. The transaction reports exactly one outcome, on the
// thread where it was decided (see Transaction.h); a receiver that touches the user interface hops itself.
#pragma once

#include <memory>
#include <string>

namespace pelora {

class ErrorMessage;

struct CompletionEvent {
  std::string sdkTransactionID;   // the final CRes's sdkTransID, or ""
  std::string transactionStatus;  // the final CRes's transStatus
};

struct ProtocolErrorEvent {
  std::string sdkTransactionID;  // the transaction's own identifier
  std::shared_ptr<ErrorMessage> errorMessage;
};

struct RuntimeErrorEvent {
  std::string errorCode;  // "-1012", "-1013" or "-1032"
  std::string errorMessage;
};

class ChallengeStatusReceiver {
 public:
  virtual ~ChallengeStatusReceiver() = default;
  virtual void completed(const CompletionEvent& event) = 0;
  virtual void cancelled() = 0;
  virtual void timedout() = 0;
  virtual void protocolError(const ProtocolErrorEvent& event) = 0;
  virtual void runtimeError(const RuntimeErrorEvent& event) = 0;
};

}  // namespace pelora
