// The message loop of one native challenge: builds each CReq through the transaction, encrypts it with the challenge
// key, posts it to the ACS and turns every answer into exactly one of: a CRes for the screens, the end of the
// challenge, an EMV error message sent back to the ACS, or a reported outcome.
//
// The answer operations (submit..., resendChallenge, cancelChallenge) and executeChallenge run on the main thread;
// the response handling runs on the ACS client's queue and calls the delegate and the transaction from there.
// The executor holds its transaction and its delegate weakly.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/threeds/CReq.h"
#include "PeloraLinquoSDK/threeds/CRes.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutorDelegate.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"

namespace pelora {

class Transaction;

class ChallengeExecutor : public std::enable_shared_from_this<ChallengeExecutor> {
 public:
  static std::shared_ptr<ChallengeExecutor> make(std::weak_ptr<ChallengeExecutorDelegate> delegate,
                                                 std::optional<CRes> lastCres, std::shared_ptr<ThreeDSAPI> api,
                                                 std::weak_ptr<Transaction> transaction);

  void setDelegate(std::weak_ptr<ChallengeExecutorDelegate> delegate);
  std::shared_ptr<ChallengeExecutorDelegate> delegate() const;
  std::optional<CRes> lastCres() const;
  void setLastCres(std::optional<CRes> cres);
  std::shared_ptr<Transaction> transaction() const { return transaction_.lock(); }

  // Answers from the screens: each sends one further CReq; nothing happens when the transaction is gone or its outcome
  // is in (the final CRes, an error, a cancellation, a time-out), nor while the ACS has yet to answer the previous
  // CReq (a screen answers once, however often its button is pressed). The entered data is copied into wiping memory
  // only; the caller wipes its own copy. A cancellation is sent whatever is in flight.
  void submitHTMLDataEntry(std::string_view data);
  void submitChallengeDataEntry(std::string_view data);
  void submitOOBContinue();
  void resendChallenge();
  void cancelChallenge();

  // Sends the CReq. A failure before it could be posted (no transaction, no usable https ACS address, no challenge
  // key, encryption failure) ends the challenge at once with runtime error "-1032" and the failure's description.
  void executeChallenge(CReq cReq, bool isInitialCReq);
  // No answer in time (or an answer without a CRes): sends the EMV error 402, then reports runtime error "-1032"
  // "Timeout".
  void handleTimeout(const CReq& cReq);
  // The EMV error message for a faulty CRes, or nullptr.
  std::shared_ptr<ErrorMessage> validate(const CRes& cres, const CReq& cReq) const;
  // Posts an error message; `completion` (told whether it was posted) runs first, then the screens are dismissed.
  void sendError(std::shared_ptr<ErrorMessage> errorMessage, std::function<void(bool)> completion);

 private:
  ChallengeExecutor(std::weak_ptr<ChallengeExecutorDelegate> delegate, std::optional<CRes> lastCres,
                    std::shared_ptr<ThreeDSAPI> api, std::weak_ptr<Transaction> transaction);
  void onResponse(const std::shared_ptr<Transaction>& transaction, const CReq& cReq, std::optional<CRes> cres,
                  std::shared_ptr<ErrorMessage> acsError, std::optional<ThreeDSAPI::Failure> failure);
  // A transport failure other than a time-out (unreachable ACS, TLS failure, answer over the size cap): reports
  // runtime error "-1032" with the failure's description and sends nothing to the ACS.
  void failedExchange(const ThreeDSAPI::Failure& failure);
  std::function<void(bool)> protocolErrorCompletion(std::shared_ptr<ErrorMessage> message);
  void finish();
  // The transaction while the challenge runs; nullptr once it is gone or has its outcome.
  std::shared_ptr<Transaction> runningTransaction() const;
  // The running transaction for a further answer; nullptr also while a CReq awaits the ACS's answer.
  std::shared_ptr<Transaction> transactionForAnswer() const;

  mutable std::mutex mutex_;
  std::weak_ptr<ChallengeExecutorDelegate> delegate_;
  std::optional<CRes> lastCres_;
  const std::shared_ptr<ThreeDSAPI> api_;
  const std::weak_ptr<Transaction> transaction_;
  // Set when a CReq is posted, cleared when its answer (or failure) is in.
  std::atomic<bool> awaitingAnswer_{false};
};

}  // namespace pelora
