/*
 * Carries the user's answers to the ACS and acts on what comes back. Each answer method takes a
 * fresh CReq from the transaction, sets its one field and passes it to executeChallenge, which
 * posts it encrypted. onResponse then shows the next screen, completes the transaction or ends the
 * challenge with an error. Faults found in an answer go to the ACS through sendError before the
 * transaction hears of them and the screen is dismissed. The delegate and the last accepted CRes
 * are shared under mutex_, and awaitingAnswer_ keeps a second answer from overtaking the first.
 */
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"

#include "PeloraLinquoSDK/jose/CReqEncryptor.h"
#include "PeloraLinquoSDK/jose/CResDecryptor.h"
#include "PeloraLinquoSDK/threeds/CResValidator.h"
#include "PeloraLinquoSDK/threeds/ChallengeKeys.h"
#include "PeloraLinquoSDK/threeds/EngineSupport.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"

namespace pelora {
namespace {
const char* kTag = "[3DSSDK][ChallengeExecutor]";
void xlog(const std::string& text) { engine::log({kTag, text}); }
}  // namespace

std::shared_ptr<ChallengeExecutor> ChallengeExecutor::make(std::weak_ptr<ChallengeExecutorDelegate> delegate,
                                                           std::optional<CRes> lastCres,
                                                           std::shared_ptr<ThreeDSAPI> api,
                                                           std::weak_ptr<Transaction> transaction) {
  // The executor must be owned by a shared_ptr: executeChallenge, onResponse and sendError call
  // shared_from_this, which throws without one.
  return std::shared_ptr<ChallengeExecutor>(
      new ChallengeExecutor(std::move(delegate), std::move(lastCres), std::move(api), std::move(transaction)));
}

ChallengeExecutor::ChallengeExecutor(std::weak_ptr<ChallengeExecutorDelegate> delegate, std::optional<CRes> lastCres,
                                     std::shared_ptr<ThreeDSAPI> api, std::weak_ptr<Transaction> transaction)
    : delegate_(std::move(delegate)),
      lastCres_(std::move(lastCres)),
      api_(std::move(api)),
      transaction_(std::move(transaction)) {}

void ChallengeExecutor::setDelegate(std::weak_ptr<ChallengeExecutorDelegate> delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
}

// Returns an owning pointer, so the delegate outlives the call made on it. The lock is released
// before that call, so a delegate may call back into setDelegate or an answer method without a
// deadlock.
std::shared_ptr<ChallengeExecutorDelegate> ChallengeExecutor::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

std::optional<CRes> ChallengeExecutor::lastCres() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastCres_;
}

void ChallengeExecutor::setLastCres(std::optional<CRes> cres) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastCres_ = std::move(cres);
}

// Null stands for a transaction that is gone as well as for one that has ended; callers then drop
// the request silently.
std::shared_ptr<Transaction> ChallengeExecutor::runningTransaction() const {
  auto tx = transaction_.lock();
  if (tx && tx->isFinalized()) {
    // The ACS ended the challenge (or the kit did): a further CReq would reach it after the end.
    xlog("the challenge has ended: no CReq sent");
    return nullptr;
  }
  return tx;
}

std::shared_ptr<Transaction> ChallengeExecutor::transactionForAnswer() const {
  if (awaitingAnswer_.load()) {
    // A second press of a screen's button before the ACS answered the first: the screen has answered already.
    xlog("the previous CReq awaits its answer: no CReq sent");
    return nullptr;
  }
  return runningTransaction();
}

void ChallengeExecutor::submitHTMLDataEntry(std::string_view data) {
  auto tx = transactionForAnswer();
  if (!tx) return;
  CReq c = tx->createCReq();
  c.challengeHTMLDataEntry.emplace(data);
  executeChallenge(std::move(c), false);
}

void ChallengeExecutor::submitChallengeDataEntry(std::string_view data) {
  auto tx = transactionForAnswer();
  if (!tx) return;
  CReq c = tx->createCReq();
  c.challengeDataEntry.emplace(data);
  executeChallenge(std::move(c), false);
}

void ChallengeExecutor::submitOOBContinue() {
  auto tx = transactionForAnswer();
  if (!tx) return;
  CReq c = tx->createCReq();
  c.oobContinue = true;
  executeChallenge(std::move(c), false);
}

void ChallengeExecutor::resendChallenge() {
  auto tx = transactionForAnswer();
  if (!tx) return;
  CReq c = tx->createCReq();
  c.resendChallenge = "Y";
  executeChallenge(std::move(c), false);
}

// Uses runningTransaction rather than transactionForAnswer, so the user can cancel while an
// earlier CReq still awaits its answer.
void ChallengeExecutor::cancelChallenge() {
  auto tx = runningTransaction();
  if (!tx) return;
  CReq c = tx->createCReq();
  c.challengeCancel = "01";
  executeChallenge(std::move(c), false);
}

void ChallengeExecutor::executeChallenge(CReq cReq, bool isInitialCReq) {
  // Reporting to the transaction below may release the last other owner of this executor.
  auto self = shared_from_this();
  auto tx = transaction_.lock();
  bool overlayShown = false;
  try {
    if (!tx) throw PL3DSError::internalError("Missing transaction in challenge executor");
    std::optional<std::string> url = tx->acsURL();
    if (!engine::isUsableAcsUrl(url)) throw PL3DSError::internalError("ASC URL is missing or incorrect");
    auto keys = tx->challengeKeys();
    if (!keys) throw PL3DSError::internalError("Failed to generate CEK");
    // The first CReq generates the key and stores it in the transaction's keys; later ones find it
    // there and reuse it.
    std::optional<SecretBytes> cek = keys->cek();
    if (!cek) {
      cek = keys->generateCEK();
      keys->setCek(*cek);
    }
    auto decryptor = std::make_shared<CResDecryptor>(*cek);
    CReqEncryptor encryptor(*cek, cReq.acsTransID);
    // The loading display starts only after the checks and key steps that may throw. overlayShown
    // tells the catch block whether there is a display to take down.
    if (auto d = delegate()) {
      d->onStartedLoading(isInitialCReq);
      overlayShown = true;
    }
    std::weak_ptr<ChallengeExecutor> weakSelf = self;
    // Set before the post: an answer arriving on another thread clears the flag, and setting it
    // afterwards would block every later answer.
    awaitingAnswer_ = true;
    // The callback holds the executor weakly, so an answer arriving after it is gone is dropped.
    // It holds the transaction strongly, so that lives until the answer is handled.
    api_->post(cReq, *url, encryptor, decryptor,
               [weakSelf, tx, cReq](std::optional<CRes> cres, std::shared_ptr<ErrorMessage> acsError,
                                    std::optional<ThreeDSAPI::Failure> failure) {
                 auto executor = weakSelf.lock();
                 if (!executor) return;
                 executor->onResponse(tx, cReq, std::move(cres), std::move(acsError), std::move(failure));
               });
  } catch (const std::exception& e) {
    // Nothing reached the ACS: end the challenge now instead of leaving the user until the time-out.
    std::string description = e.what();
    xlog("executeChallenge: Failed with error - " + description);
    if (!tx) return;
    auto d = delegate();
    if (overlayShown && d) d->onFinishedLoading();
    tx->runtimeError("-1032", description);
    if (d) d->dismissViewController();
  }
}

void ChallengeExecutor::onResponse(const std::shared_ptr<Transaction>& tx, const CReq& cReq, std::optional<CRes> cres,
                                   std::shared_ptr<ErrorMessage> acsError, std::optional<ThreeDSAPI::Failure> failure) {
  auto self = shared_from_this();  // the transaction may drop us while we report to it
  // Cleared before any handling, because the screen that handleCRes shows next must be able to
  // answer in turn.
  awaitingAnswer_ = false;
  if (auto d = delegate()) d->onFinishedLoading();

  // The screen that sent a cancellation reports it itself; the ACS's answer to it must not race that report.
  if (cReq.challengeCancel) {
    finish();
    return;
  }

  // An error message from the ACS goes straight to the transaction; unlike faults found here, it
  // is not answered with another error message.
  if (acsError) {
    if (auto t = transaction_.lock()) t->protocolError(acsError);
    finish();
    return;
  }
  if (failure) {
    xlog("executeChallenge.onResponse.runtimeError");
    // No CRes could be read, so the error message takes its identifiers from the CReq that was
    // sent.
    if (failure->apiError == ThreeDSAPI::PLAPIError::parsingError) {
      auto m = std::make_shared<ErrorMessage>(cReq);
      m->setErrorCode("101");
      m->setErrorDescription("Message not recognised");
      m->setErrorDetail("Invalid Formatted Message");
      sendError(m, protocolErrorCompletion(m));
      return;
    }
    // A transport time-out is left out here and goes on to the next test, where it becomes error
    // 402 unless apiError is wrongInput.
    if (failure->transport != platform::TransportError::none &&
        failure->transport != platform::TransportError::timedOut) {
      failedExchange(*failure);
      return;
    }
    if (failure->apiError != ThreeDSAPI::PLAPIError::wrongInput) {
      handleTimeout(cReq);
      return;
    }
  }
  // Also reached by a wrongInput failure, which the block above lets through.
  if (!cres) {
    xlog("executeChallenge.onResponse: cres is nil");
    handleTimeout(cReq);
    return;
  }
  xlog("executeChallenge.onResponse: CRes = " + cres->description());
  if (auto error = validate(*cres, cReq)) {
    xlog("executeChallenge.onResponse.protocolError");
    sendError(error, protocolErrorCompletion(error));
    return;
  }
  // Stored before the screen sees it, since the next CRes is checked against it: after counter
  // "001" is accepted, another "001" is refused with 302 because 1 <= 1. A final CRes is not
  // stored, but its acsTransID must match the stored one.
  if (cres->challengeCompletionInd != "Y") {
    xlog("executeChallenge.onResponse.handleCRes");
    setLastCres(*cres);
    if (auto d = delegate()) d->handleCRes(*cres, false);
    return;
  }
  xlog("executeChallenge.onResponse.isFinal");
  // validate has already refused a final CRes without transStatus or sdkTransID. The transaction
  // hears the result before the screen is dismissed.
  if (cres->transStatus) tx->completed(cres->sdkTransID.value_or(""), *cres->transStatus);
  finish();
}

// Builds what sendError runs once its attempt is over. The bool is ignored: the transaction gets
// the protocol error whether or not the ACS could be told. onResponse has already called
// onFinishedLoading, so the delegate gets it a second time here.
std::function<void(bool)> ChallengeExecutor::protocolErrorCompletion(std::shared_ptr<ErrorMessage> message) {
  std::weak_ptr<ChallengeExecutor> weakSelf = shared_from_this();
  return [weakSelf, message](bool) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto d = self->delegate()) d->onFinishedLoading();
    if (auto t = self->transaction_.lock()) t->protocolError(message);
  };
}

// The ACS is sent error 402, while the transaction hears a runtime error, not a protocol error.
void ChallengeExecutor::handleTimeout(const CReq& cReq) {
  auto m = std::make_shared<ErrorMessage>(cReq);
  m->setErrorCode("402");
  m->setErrorDescription("Transaction timed-out.");
  m->setErrorDetail("Timeout expiry reached for the transaction as defined in Section 5.5.");
  std::weak_ptr<ChallengeExecutor> weakSelf = shared_from_this();
  sendError(m, [weakSelf](bool) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto t = self->transaction_.lock()) t->runtimeError("-1032", "Timeout");
  });
}

void ChallengeExecutor::failedExchange(const ThreeDSAPI::Failure& failure) {
  // The ACS was not reached, or its answer was refused unread: no EMV message can be of use, and this was no
  // time-out, so the host hears what went wrong.
  xlog("executeChallenge.onResponse: exchange failed - " + failure.description);
  if (auto t = transaction_.lock()) t->runtimeError("-1032", "Challenge message exchange failed: " + failure.description);
  finish();
}

// When the transaction is gone the version stays absent, and the validator then refuses even an
// otherwise good CRes, with 102 at the latest.
std::shared_ptr<ErrorMessage> ChallengeExecutor::validate(const CRes& cres, const CReq& cReq) const {
  auto tx = transaction_.lock();
  std::optional<std::string> version;
  if (tx) version = tx->messageVersion();
  return CResValidator::validate(cres, cReq, lastCres(), version);
}

// Only dismisses the screen. Whatever the transaction must hear has to be reported before this
// call.
void ChallengeExecutor::finish() {
  xlog("finish()");
  if (auto d = delegate()) d->dismissViewController();
}

// Each path runs the completion first and finish() after it, so the transaction has its report
// before the screen goes. Without a transaction or a usable URL nothing is sent and the completion
// gets false.
void ChallengeExecutor::sendError(std::shared_ptr<ErrorMessage> errorMessage, std::function<void(bool)> completion) {
  // The completion may make the transaction drop this executor, and finish() still has to run
  // afterwards.
  auto self = shared_from_this();
  auto tx = transaction_.lock();
  std::optional<std::string> url = tx ? tx->acsURL() : std::nullopt;
  if (!tx || !engine::isUsableAcsUrl(url)) {
    completion(false);
    finish();
    return;
  }
  std::weak_ptr<ChallengeExecutor> weakSelf = self;
  try {
    api_->postError(
        *url, *errorMessage,
        [weakSelf, completion](std::shared_ptr<ErrorMessage> serverError, std::optional<ThreeDSAPI::Failure> failure) {
          if (failure) engine::log({kTag, "sendError(_:completion:)", "error = " + failure->description});
          if (serverError) {
            engine::log({kTag, "sendError(_:completion:)", "serverError = " + serverError->description()});
          }
          // True means only that the exchange is over: it is passed even when `failure` is set.
          completion(true);
          if (auto executor = weakSelf.lock()) executor->finish();
        });
  } catch (const std::exception& e) {
    // The callback took its own copy of the completion, so it can still be called here after
    // postError has thrown.
    engine::log({kTag, "sendError(_:completion:)", std::string("exception = ") + e.what()});
    completion(false);
    finish();
  }
}

}  // namespace pelora
