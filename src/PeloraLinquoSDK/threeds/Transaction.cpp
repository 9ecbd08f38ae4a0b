/*
 * Runs one 3-D Secure challenge from key generation to a single reported outcome. make() fills the
 * identifying fields and the ephemeral key pair; doChallenge() checks its input, starts the timer,
 * verifies the ACS signed content and hands the first CReq to a ChallengeExecutor, which calls
 * back through the delegate methods for overlays and screens. completed(), cancelled(),
 * protocolError() and runtimeError() all pass through finalize(), so the first to arrive reaches
 * the receiver and the others are dropped. Fields that change during the challenge are guarded by
 * mutex_, which is released before the receiver is called; the screen host is touched on the main
 * queue alone.
 */
#include "PeloraLinquoSDK/threeds/Transaction.h"

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/ChallengeType.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/jose/AcsSignedContent.h"
#include "PeloraLinquoSDK/jose/DirectoryServerRootCertificates.h"
#include "PeloraLinquoSDK/jose/ECKeys.h"
#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/threeds/CRes.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "PeloraLinquoSDK/threeds/ChallengeKeys.h"
#include "PeloraLinquoSDK/threeds/EngineSupport.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora {
namespace {

const char* kTag = "[3DSSDK][Transaction]";
void tlog(std::initializer_list<std::string> items) {
  std::vector<std::string> all{kTag};
  all.insert(all.end(), items.begin(), items.end());
  engine::log(all);
}

std::mutex& currentMutex() {
  static std::mutex m;
  return m;
}
// Read and written under currentMutex(). The reference is strong, so the latest challenged
// transaction stays alive until the next doChallenge() replaces it.
std::shared_ptr<Transaction>& currentSlot() {
  static std::shared_ptr<Transaction> slot;
  return slot;
}

// The longest challenge time-out a timer can hold; longer ones are clamped (they would never fire anyway).
constexpr int64_t kMaxTimeOutMinutes = 100'000'000;

}  // namespace

// The optional lets close() drop the pair early while keys_ itself stays allocated.
struct Transaction::Keys {
  std::optional<ECKeys> pair;
};

Transaction::Transaction() : keys_(std::make_unique<Keys>()) {}
// Defined here because the unique_ptr member can only be destroyed where Keys is a complete type.
// No lock is needed for challengeKeys_: once the last owner is gone, the timer's weak pointer can
// no longer be locked.
Transaction::~Transaction() {
  stopTimer();
  if (challengeKeys_) challengeKeys_->clear();
}

std::shared_ptr<Transaction> Transaction::make(std::string directoryServerID, DSPublicKey dsPublicKey,
                                               std::string deviceData, std::string sdkAppID,
                                               std::string sdkReferenceNumber, std::string messageVersion,
                                               std::shared_ptr<UiCustomization> uiCustomization,
                                               ConfigParameters configParameters) {
  // Plain new, since make_shared cannot reach the private constructor. A shared_ptr must own the
  // object from the start, because doChallenge() and the outcome methods call shared_from_this().
  std::shared_ptr<Transaction> t(new Transaction());
  t->directoryServerID_ = std::move(directoryServerID);
  t->dsPublicKey_ = std::move(dsPublicKey);
  t->deviceData_ = std::move(deviceData);
  t->sdkAppID_ = std::move(sdkAppID);
  t->sdkReferenceNumber_ = std::move(sdkReferenceNumber);
  t->messageVersion_ = std::move(messageVersion);
  t->uiCustomization_ = std::move(uiCustomization);
  t->configParameters_ = std::move(configParameters);
  t->api_ = std::make_shared<ThreeDSAPI>();
  t->sdkTransactionID_ = engine::newUuid();
  ECKeys pair = generateKeyPair(KeyType::ec);
  // Takes the private key from the pair before the pair is moved into keys_ below; moving it
  // earlier would leave nothing valid to read here or for the JWK.
  t->challengeKeys_ = std::make_shared<ChallengeKeys>(pair.privateKey, t->sdkReferenceNumber_);
  EcPublicJwk jwk = EcPublicJwk::fromSecKey(pair.publicKey);
  nlohmann::json members = {{"kty", "EC"}, {"crv", curveName(jwk.crv())}, {"x", jwk.x()}, {"y", jwk.y()}};
  t->sdkEphemeralPublicKey_ = members.dump();
  if (t->sdkEphemeralPublicKey_.empty()) throw PL3DSError::internalError("Failed to generate an sdkEphemeralPublicKey");
  t->keys_->pair = std::move(pair);
  return t;
}

// Needs no lock: these fields are set in make() and not changed afterwards.
AuthenticationRequestParameters Transaction::getAuthenticationRequestParameters() const {
  tlog({"sdkTransactionID = " + sdkTransactionID_});
  tlog({"sdkAppID = " + sdkAppID_});
  tlog({"sdkReferenceNumber = " + sdkReferenceNumber_});
  tlog({"sdkEphemeralPublicKey = " + sdkEphemeralPublicKey_});
  tlog({"messageVersion = " + messageVersion_});
  return AuthenticationRequestParameters{deviceData_,         sdkTransactionID_,      sdkAppID_,
                                         sdkReferenceNumber_, sdkEphemeralPublicKey_, messageVersion_};
}

void Transaction::doChallenge(const ChallengeParameters& challengeParameters,
                              std::shared_ptr<ChallengeStatusReceiver> challengeStatusReceiver, int64_t timeOut) {
  tlog({"doChallenge: timeOut = " + std::to_string(timeOut), engine::nowText()});

  // 1. The parameters.
  const char* invalid = nullptr;
  // The first failing check decides the message. They run before the timer starts or any field is
  // stored, so a rejected call leaves the transaction as it was. A timeOut of 4 is refused, 5 is
  // accepted.
  if (challengeParameters.threeDSServerTransactionID.empty()) {
    invalid = "challengeParameters.get3DSServerTransactionID() cannot be null";
  } else if (challengeParameters.acsRefNumber.empty()) {
    invalid = "challengeParameters.getAcsRefNumber() cannot be null";
  } else if (challengeParameters.acsSignedContent.empty()) {
    invalid = "challengeParameters.getAcsSignedContent() cannot be null";
  } else if (challengeParameters.acsTransactionID.empty()) {
    invalid = "challengeParameters.getAcsTransactionID() cannot be null";
  } else if (timeOut < 5) {
    invalid = "timeOut must be at least 5 minutes";
  }
  if (invalid) {
    tlog({std::string("doChallenge(): -> InvalidInputException(") + invalid + ")"});
    throw PL3DSError::invalidInputException(invalid);
  }

  // 2. The time-out, on the main run loop.
  int64_t minutes = std::min(timeOut, kMaxTimeOutMinutes);
  std::weak_ptr<Transaction> weakSelf = shared_from_this();
  // Uses the clamped value: 100,000,000 minutes is 6,000,000,000 seconds, and even in nanoseconds
  // (6 x 10^18) that fits a signed 64-bit count. The weak pointer keeps a pending timer from
  // holding the transaction alive. The log line shows the caller's unclamped timeOut.
  auto timer = platform::MainQueue::shared().postAfter(std::chrono::minutes(minutes), [weakSelf, timeOut] {
    tlog({"handleTimeOut(timeOut:)", "timeOut = " + std::to_string(timeOut), engine::nowText()});
    auto self = weakSelf.lock();
    if (!self) return;
    {
      // The timer has fired, so it is forgotten here. The lock must end before handleTimeout(),
      // which takes mutex_ again through createErrorMessage(); std::mutex is not recursive, so
      // holding it would deadlock.
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->timeOutTimer_.reset();
    }
    self->handleTimeout();
  });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated doChallenge() replaces the earlier timer, so two time-outs never run side by side
    // for one transaction.
    if (timeOutTimer_) timeOutTimer_->cancel();
    timeOutTimer_ = timer;
  }

  // 3. The ACS signed content: shape, then signature and chain against the directory server's roots.
  const std::string& content = challengeParameters.acsSignedContent;
  tlog({"decrypt(): -> acsSignedContent = " + content});
  // Without a dot, find() gives npos and the whole string is the first piece. The compact JWS form
  // uses unpadded base64url, so '=', '/', '+', spaces and line feeds do not belong in it:
  // "eyJh=.abc.def" is refused for its first piece. content.back() relies on the empty check in
  // step 1.
  std::string firstPiece = content.substr(0, content.find('.'));
  if ((!firstPiece.empty() && firstPiece.back() == '=') || content.back() == '=' ||
      content.find_first_of("/ +\n") != std::string::npos) {
    throw PL3DSError::internalError("ACS Signed Content is invalid (Code 2)");
  }
  std::string payload =
      JWEHelper().verifyAcsSignedContent(content, DirectoryServerRootCertificates::get(directoryServerID_));
  tlog({"decrypt(): -> acsDataString = " + payload});
  AcsSignedContent record(payload);
  tlog({"decrypt(): -> acsSignedContent = acsURL: " + record.acsURL});

  // 4. Keep what the challenge needs and become the current transaction.
  std::shared_ptr<ChallengeKeys> keys;
  {
    // Stored only after verification succeeded, so acsURL_ comes from the signed payload. Until
    // then a first challenge has no address to which a time-out could be posted.
    std::lock_guard<std::mutex> lock(mutex_);
    challengeParameters_ = challengeParameters;
    challengeStatusReceiver_ = std::move(challengeStatusReceiver);
    acsURL_ = record.acsURL;
    keys = challengeKeys_;
  }
  {
    std::lock_guard<std::mutex> lock(currentMutex());
    // Replacing the slot may destroy the previous transaction while currentMutex() is held, so the
    // destructor must not call current().
    currentSlot() = shared_from_this();
  }
  // The keys are gone once close() has run, so a challenge on a closed transaction ends here,
  // before any CReq is made.
  if (!keys) throw PL3DSError::internalError("Failed to generate CEK");
  keys->setAcsPublicKey(record.acsEphemPubKey);

  // 5. The message loop and the first CReq.
  auto executor = ChallengeExecutor::make({}, std::nullopt, std::make_shared<ThreeDSAPI>(), weakSelf);
  // The transaction owns the executor, while the executor is given weak pointers back; strong ones
  // would form a cycle.
  executor->setDelegate(std::weak_ptr<ChallengeExecutorDelegate>(shared_from_this()));
  {
    // Stored before the first CReq goes out, so that a close() during the exchange can find the
    // executor and drop it.
    std::lock_guard<std::mutex> lock(mutex_);
    challengeExecutor_ = executor;
  }
  if (executor->transaction()) executor->executeChallenge(createCReq(), true);
}

// fetch_add returns the value before the increment, so the first CReq carries "000", the second
// "001", and concurrent callers get different numbers. Each call uses up a number, even if the
// CReq is not sent. Before doChallenge() has stored its parameters, the server and ACS identifiers
// are empty strings.
CReq Transaction::createCReq() {
  std::optional<ChallengeParameters> params = challengeParameters();
  CReq c(sdkTransactionID_, params ? params->threeDSServerTransactionID : "",
         params ? params->acsTransactionID : "", messageVersion_);
  long long n = counterStoA_.fetch_add(1);
  char counter[32];
  std::snprintf(counter, sizeof counter, "%03lld", n);
  c.sdkCounterStoA = counter;
  if (params && !params->threeDSRequestorAppURL.empty()) c.threeDSRequestorAppURL = params->threeDSRequestorAppURL;
  c.challengeWindowSize = "05";
  c.messageType = "CReq";
  return c;
}

// Unlike createCReq(), leaves the server and ACS identifiers unset, not empty, when no parameters
// are stored yet.
std::shared_ptr<ErrorMessage> Transaction::createErrorMessage() const {
  std::optional<ChallengeParameters> params = challengeParameters();
  std::optional<std::string> server, acs;
  if (params) {
    server = params->threeDSServerTransactionID;
    acs = params->acsTransactionID;
  }
  return std::make_shared<ErrorMessage>(server, acs, sdkTransactionID_, messageVersion_);
}

// Takes the timer out under the lock, so of two threads stopping it at once just one cancels it,
// and a repeated call does nothing.
void Transaction::stopTimer() {
  std::shared_ptr<platform::Timer> timer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timer = std::move(timeOutTimer_);
    timeOutTimer_.reset();
  }
  if (timer) timer->cancel();
}

// The atomic exchange decides races: if completed() on the ACS queue and cancelled() on the main
// thread arrive together, one turns the flag from false to true and the other gets false. The
// winner also stops the timer. close() sets the same flag, so later reports fail here too.
bool Transaction::finalize() {
  bool expected = false;
  if (!isFinalized_.compare_exchange_strong(expected, true)) return false;
  stopTimer();
  return true;
}

// Hands out its own reference so that callers invoke the receiver with mutex_ free; the receiver
// may call close(), which locks it.
std::shared_ptr<ChallengeStatusReceiver> Transaction::receiver() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return challengeStatusReceiver_;
}

void Transaction::completed(const std::string& sdkTransactionID, const std::string& transactionStatus) {
  tlog({"completed(sdkTransactionID:transactionStatus:)",
        "sdkTransactionID = " + sdkTransactionID + ", transactionStatus = " + transactionStatus});
  // The receiver may drop the last outside reference from inside its callback; this one keeps the
  // object valid until the method returns. The other outcome methods do the same.
  auto keepAlive = shared_from_this();
  if (!finalize()) return;
  if (auto r = receiver()) r->completed(CompletionEvent{sdkTransactionID, transactionStatus});
}

void Transaction::cancelled() {
  tlog({"cancelled()"});
  auto keepAlive = shared_from_this();
  if (!finalize()) return;
  if (auto r = receiver()) r->cancelled();
}

void Transaction::protocolError(std::shared_ptr<ErrorMessage> errorMessage) {
  tlog({"protocolError(errorMessage:)", "errorMessage = " + (errorMessage ? errorMessage->description() : "nil")});
  auto keepAlive = shared_from_this();
  // The outcome is claimed before the receiver is looked up, so it counts as reported even when
  // there is no receiver.
  if (!finalize()) return;
  auto r = receiver();
  if (!r) return;
  // A 402 is the challenge's time-out, whoever noticed it: one outcome, reported as the time-out.
  if (errorMessage && errorMessage->errorCode == "402") {
    r->timedout();
    return;
  }
  r->protocolError(ProtocolErrorEvent{sdkTransactionID_, std::move(errorMessage)});
}

void Transaction::runtimeError(const std::string& errorCode, const std::string& errorMessage) {
  tlog({"runtimeError(errorCode:errorMessage:)", "errorCode = " + errorCode + ", errorMessage = " + errorMessage});
  auto keepAlive = shared_from_this();
  if (!finalize()) return;
  tlog({"before challengeStatusReceiver?.runtimeError"});
  if (auto r = receiver()) r->runtimeError(RuntimeErrorEvent{errorCode, errorMessage});
}

// Code "402" is what makes protocolError() choose timedout(). The outcome is not claimed until the
// post has finished, so another result arriving meanwhile wins and the time-out report is dropped;
// the screens are dismissed either way.
void Transaction::handleTimeout() {
  tlog({"handleTimeout()", engine::nowText()});
  auto message = createErrorMessage();
  message->setErrorCode("402");
  message->setErrorDescription("Transaction timed-out.");
  message->setErrorDetail("Timeout expiry reached for the transaction.");
  std::weak_ptr<Transaction> weakSelf = shared_from_this();
  sendTimeoutError(message, [weakSelf, message] {
    tlog({"handleTimeout()", "after sendTimeoutError", engine::nowText()});
    auto self = weakSelf.lock();
    if (!self) return;
    self->protocolError(message);
    self->dismissViewController();
  });
}

void Transaction::abandon() {
  tlog({"abandon()", engine::nowText()});
  if (isFinalized_.load()) return;
  handleTimeout();
}

// Runs completion once on every path: at once on the calling thread when nothing can be posted or
// postError() throws, otherwise later on the ACS client's queue. A failed delivery is only logged,
// so an unreachable ACS cannot hold back the time-out report.
void Transaction::sendTimeoutError(std::shared_ptr<ErrorMessage> message, std::function<void()> completion) {
  tlog({"sendTimeoutError(_:completion:)", engine::nowText()});
  std::optional<std::string> url;
  std::shared_ptr<ThreeDSAPI> api;
  {
    // The local reference keeps the client alive for the call below even if close() resets api_ in
    // between.
    std::lock_guard<std::mutex> lock(mutex_);
    url = acsURL_;
    api = api_;
  }
  // The dereference of url below depends on isUsableAcsUrl() refusing an empty optional.
  if (!engine::isUsableAcsUrl(url) || !api || isFinalized_.load()) {
    completion();
    return;
  }
  tlog({"sendTimeoutError(_:completion:)", "Will send error to the server", engine::nowText()});
  try {
    api->postError(*url, *message,
                   [completion](std::shared_ptr<ErrorMessage> serverError, std::optional<ThreeDSAPI::Failure> failure) {
                     if (failure) tlog({"sendTimeoutError(_:completion:)", "error = " + failure->description});
                     if (serverError) {
                       tlog({"sendTimeoutError(_:completion:)", "serverError = " + serverError->description()});
                     }
                     tlog({"sendTimeoutError(_:completion:)", "Sent successfully", engine::nowText()});
                     completion();
                   });
  } catch (const std::exception& e) {
    tlog({"sendTimeoutError(_:completion:)", std::string("exception = ") + e.what(), engine::nowText()});
    completion();
  }
}

void Transaction::close() {
  tlog({"close()"});
  std::shared_ptr<ChallengeStatusReceiver> receiver;
  std::shared_ptr<ChallengeExecutor> executor;
  std::shared_ptr<ThreeDSAPI> api;
  std::shared_ptr<ChallengeKeys> keys;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moved into locals so their destructors run after the lock is released. From here on a report
    // may still claim the outcome, but it finds no receiver. A second close() finds these fields
    // empty and skips them.
    receiver = std::move(challengeStatusReceiver_);
    executor = std::move(challengeExecutor_);
    api = std::move(api_);
    keys = std::move(challengeKeys_);
    challengeStatusReceiver_.reset();
    challengeExecutor_.reset();
    api_.reset();
    challengeKeys_.reset();
    if (keys_) keys_->pair.reset();  // the ephemeral private key is wiped when its last holder goes
  }
  // Clears the shared object itself, so any other holder loses the key material too; dropping our
  // pointer alone would leave it in place until the last holder went.
  if (keys) keys->clear();
  // A CReq still in flight will never be answered to us: take its loading overlay down with the screens.
  std::shared_ptr<ProgressDialog> dialog;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dialog = progressView_;
  }
  if (dialog) dialog->hide();
  dismissViewController();
  // Set directly, not through finalize(), since it does not matter here whether an outcome was
  // already claimed. Screens still queued on the main thread see the flag and are not shown.
  isFinalized_ = true;
  stopTimer();
  // The receiver and the executor are released here, after the lock, in case they call back into us.
}

// Swaps the new overlay in under the lock and hides the old one outside it, so a second request
// started before the first finished leaves no orphaned overlay. The logo appears for the initial
// CReq only.
void Transaction::onStartedLoading(bool isInitialCReq) {
  tlog({"onStartedLoading(isInitialCReq:)"});
  auto dialog = ProgressDialog::make(isInitialCReq ? logo() : nullptr);
  std::shared_ptr<ProgressDialog> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(progressView_);
    progressView_ = dialog;
  }
  if (previous) previous->hide();
  dialog->show();
}

void Transaction::onFinishedLoading() {
  tlog({"onFinishedLoading()"});
  std::shared_ptr<ProgressDialog> dialog;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dialog = progressView_;
  }
  if (dialog) dialog->hide();
}

void Transaction::handleCRes(const CRes& cres, bool isOobRefresh) {
  tlog({"handleCRes(_:isOobRefresh:)"});
  auto self = shared_from_this();
  // Copies the CRes, because the caller's reference may be gone when the main queue gets to it.
  // The strong self keeps the transaction alive until then.
  platform::MainQueue::shared().post([self, cres, isOobRefresh] { self->presentChallengeViewController(cres, isOobRefresh); });
}

void Transaction::presentChallengeViewController(const CRes& cres, bool isOobRefresh) {
  // The challenge is over (its final CRes, an error or a cancellation is in): none of its screens comes back, say an
  // out-of-band screen refreshing on return while the flow's final request is under way.
  if (isFinalized_.load()) {
    tlog({"presentChallengeViewController(cres:isOobRefresh:)", "the challenge has ended: nothing shown"});
    return;
  }
  std::optional<ChallengeType> type = challengeTypeFromAcsUiType(cres.acsUiType);
  // runtimeError() claims the outcome, so a CRes with an unrecognised type ends the challenge. A
  // missing acsUiType is printed as "(nil)".
  if (!type) {
    // Reported to this transaction, the one that received the CRes.
    runtimeError("-1012", "Failed to parse CRes message - acsUiType is not a number (\"" +
                              cres.acsUiType.value_or("(nil)") + "\")");
    dismissViewController();
    return;
  }
  // Made for the first screen and reused for later ones. If no host could be made, the next CRes
  // tries again.
  if (!challengeNavigationController_) challengeNavigationController_ = ChallengeScreenHost::make();
  if (!challengeNavigationController_) return;  // nowhere to show a screen
  challengeNavigationController_->show(*type, cres, isOobRefresh, shared_from_this());
}

// May be called from any thread, as the work is posted to the main queue. weak_from_this() is
// enough: if the transaction is gone by then, nothing is done.
void Transaction::dismissViewController() {
  tlog({"dismissViewController()"});
  std::weak_ptr<Transaction> weakSelf = weak_from_this();
  platform::MainQueue::shared().post([weakSelf] {
    auto self = weakSelf.lock();
    if (self && self->challengeNavigationController_) self->challengeNavigationController_->dismiss();
  });
}

std::shared_ptr<Transaction> Transaction::current() {
  std::lock_guard<std::mutex> lock(currentMutex());
  return currentSlot();
}

// Returns a copy, which stays valid if another thread changes the field after the lock is
// released; the getters below work the same way.
std::optional<ChallengeParameters> Transaction::challengeParameters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return challengeParameters_;
}

std::optional<std::string> Transaction::acsURL() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return acsURL_;
}

// Null after close(), so callers must check.
std::shared_ptr<ChallengeKeys> Transaction::challengeKeys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return challengeKeys_;
}

std::shared_ptr<ChallengeExecutor> Transaction::challengeExecutor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return challengeExecutor_;
}

std::shared_ptr<platform::Image> Transaction::logo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logo_;
}

// Takes effect at the next initial loading overlay; one already on screen keeps the image it was
// made with.
void Transaction::setLogo(std::shared_ptr<platform::Image> logo) {
  std::lock_guard<std::mutex> lock(mutex_);
  logo_ = std::move(logo);
}

}  // namespace pelora
