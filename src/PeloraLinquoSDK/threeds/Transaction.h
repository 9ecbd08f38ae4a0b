// One EMV 3-D Secure 2 transaction: made by ThreeDS2Service::createTransaction with the encrypted device data and a
// fresh ephemeral P-256 key pair; gives the authentication request parameters; runs the challenge when the issuer
// asks for one, and reports exactly one outcome to the ChallengeStatusReceiver.
//
// Threads. getAuthenticationRequestParameters(), doChallenge() and close() are called on the main thread (close() may
// also be called from the receiver, on whatever thread the outcome arrived). The receiver is called without a hop:
//   completed                          ACS client's background queue
//   protocolError (ACS error message, unreadable or invalid CRes)     ACS client's background queue
//   runtimeError "-1032" (no usable answer from the ACS)              ACS client's background queue
//   runtimeError "-1032" (local failure before a CReq could be sent)  the thread that tried to send (main)
//   timedout (after the 402 error message was dealt with)             ACS client's queue; main when nothing was posted
//   cancelled, runtimeError "-1012" / "-1013"                         main thread
// A protocol error whose code is "402" is reported as timedout() alone when the receiver closes the transaction in
// timedout(); otherwise protocolError() follows. Every later report, and every report after close(), is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/challenge-ui/UiCustomization.h"
#include "PeloraLinquoSDK/threeds/AuthenticationRequestParameters.h"
#include "PeloraLinquoSDK/threeds/CReq.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutorDelegate.h"
#include "PeloraLinquoSDK/threeds/ChallengeParameters.h"
#include "PeloraLinquoSDK/threeds/ChallengeStatusReceiver.h"
#include "PeloraLinquoSDK/threeds/ConfigParameters.h"
#include "PeloraLinquoSDK/threeds/DSPublicKey.h"

namespace pelora {

namespace platform {
class Image;
class Timer;
}

class ChallengeExecutor;
class ChallengeKeys;
class ChallengeScreenHost;
class ErrorMessage;
class ProgressDialog;
class ThreeDSAPI;
struct CRes;

class Transaction : public ChallengeExecutorDelegate, public std::enable_shared_from_this<Transaction> {
 public:
  // Makes the transaction, its identifier and its ephemeral key pair. Throws the JOSE layer's key error or
  // PL3DSError.internalError "Failed to generate an sdkEphemeralPublicKey".
  static std::shared_ptr<Transaction> make(std::string directoryServerID, DSPublicKey dsPublicKey,
                                           std::string deviceData, std::string sdkAppID,
                                           std::string sdkReferenceNumber, std::string messageVersion,
                                           std::shared_ptr<UiCustomization> uiCustomization,
                                           ConfigParameters configParameters);
  ~Transaction() override;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Never fails.
  AuthenticationRequestParameters getAuthenticationRequestParameters() const;

  // Main thread. Checks the parameters (PL3DSError.invalidInputException), starts the time-out of `timeOut` minutes,
  // verifies the ACS signed content against the directory server's configured roots (throws on failure), becomes
  // Transaction::current() and sends the first CReq. Returns once the CReq is on its way.
  void doChallenge(const ChallengeParameters& challengeParameters,
                   std::shared_ptr<ChallengeStatusReceiver> challengeStatusReceiver, int64_t timeOut);

  // Drops the receiver, the executor, the client and the challenge keys (cleansing the CEK and the ephemeral private
  // key), dismisses the screens, marks the transaction finished and stops the timer. Any thread, any number of times.
  void close();

  // Outcome operations: the first one reported wins (atomically); later ones are only logged.
  void completed(const std::string& sdkTransactionID, const std::string& transactionStatus);
  void cancelled();
  void protocolError(std::shared_ptr<ErrorMessage> errorMessage);
  void runtimeError(const std::string& errorCode, const std::string& errorMessage);

  // A new CReq with the common fields; advances the CReq counter.
  CReq createCReq();
  // A new error message with the transaction's identifiers and version.
  std::shared_ptr<ErrorMessage> createErrorMessage() const;
  // The challenge time-out: posts the EMV error 402 to the ACS, then reports the time-out.
  void handleTimeout();
  // The challenge's screens were taken off the screen by someone else (the host) while it ran: nobody can answer any
  // more, so it ends at once as at its time-out. Nothing once the outcome is in. Main thread.
  void abandon();

  // ChallengeExecutorDelegate: loading overlay, screen of a CRes, dismissal. UI work runs on the main queue. Once the
  // outcome is in, no screen of the challenge is shown again.
  void onStartedLoading(bool isInitialCReq) override;
  void onFinishedLoading() override;
  void handleCRes(const CRes& cres, bool isOobRefresh) override;
  void dismissViewController() override;

  // The transaction of the latest challenge (read by the challenge screens); empty at start.
  static std::shared_ptr<Transaction> current();

  const std::string& sdkTransactionID() const { return sdkTransactionID_; }
  const std::string& directoryServerID() const { return directoryServerID_; }
  const DSPublicKey& dsPublicKey() const { return dsPublicKey_; }
  const std::string& deviceData() const { return deviceData_; }
  const std::string& sdkAppID() const { return sdkAppID_; }
  const std::string& sdkReferenceNumber() const { return sdkReferenceNumber_; }
  const std::string& messageVersion() const { return messageVersion_; }
  const std::shared_ptr<UiCustomization>& uiCustomization() const { return uiCustomization_; }
  const ConfigParameters& configParameters() const { return configParameters_; }
  const std::string& sdkEphemeralPublicKey() const { return sdkEphemeralPublicKey_; }
  std::optional<ChallengeParameters> challengeParameters() const;
  std::optional<std::string> acsURL() const;
  std::shared_ptr<ChallengeKeys> challengeKeys() const;
  std::shared_ptr<ChallengeExecutor> challengeExecutor() const;
  bool isFinalized() const { return isFinalized_.load(); }
  int64_t counterStoA() const { return counterStoA_.load(); }

  std::shared_ptr<platform::Image> logo() const;
  void setLogo(std::shared_ptr<platform::Image> logo);

 private:
  Transaction();
  struct Keys;

  // Claims the single outcome; false when one was already reported or the transaction is closed.
  bool finalize();
  std::shared_ptr<ChallengeStatusReceiver> receiver() const;
  void sendTimeoutError(std::shared_ptr<ErrorMessage> message, std::function<void()> completion);
  void presentChallengeViewController(const CRes& cres, bool isOobRefresh);
  void stopTimer();

  std::string sdkTransactionID_;
  std::string directoryServerID_;
  DSPublicKey dsPublicKey_;
  std::string deviceData_;
  std::string sdkAppID_;
  std::string sdkReferenceNumber_;
  std::string messageVersion_;
  std::shared_ptr<UiCustomization> uiCustomization_;
  ConfigParameters configParameters_;
  std::unique_ptr<Keys> keys_;  // the ephemeral key pair (JOSE types stay out of this header)
  std::string sdkEphemeralPublicKey_;

  std::atomic<int64_t> counterStoA_{0};
  std::atomic<bool> isFinalized_{false};

  mutable std::mutex mutex_;  // guards the fields below
  std::shared_ptr<platform::Timer> timeOutTimer_;
  std::shared_ptr<ChallengeKeys> challengeKeys_;
  std::optional<ChallengeParameters> challengeParameters_;
  std::optional<std::string> acsURL_;
  std::shared_ptr<ChallengeStatusReceiver> challengeStatusReceiver_;
  std::shared_ptr<ChallengeExecutor> challengeExecutor_;
  std::shared_ptr<ThreeDSAPI> api_;
  std::shared_ptr<platform::Image> logo_;
  std::shared_ptr<ProgressDialog> progressView_;
  std::shared_ptr<ChallengeScreenHost> challengeNavigationController_;  // main thread only
};

}  // namespace pelora
