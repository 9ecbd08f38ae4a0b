/*
 * Defines Transaction with fixed results that depend on neither arguments nor state. make and
 * doChallenge throw internalError, the event and outcome methods return without effect, and the
 * getters give empty values. Callers therefore have to handle both the exception and the empty
 * results.
 */
#include "PeloraLinquoSDK/threeds/Transaction.h"

#include "PeloraLinquoSDK/threeds/ErrorMessage.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"

namespace pelora {

// Defined ahead of the constructor and destructor, so both are compiled where Keys is a complete
// type.
struct Transaction::Keys {};

Transaction::Transaction() = default;
Transaction::~Transaction() = default;

std::shared_ptr<Transaction> Transaction::make(std::string, DSPublicKey, std::string, std::string, std::string,
                                               std::string, std::shared_ptr<UiCustomization>, ConfigParameters) {
  throw PL3DSError::internalError("not available yet");
}
AuthenticationRequestParameters Transaction::getAuthenticationRequestParameters() const { return {}; }
// The failure reaches the caller as an exception; the receiver isn't called.
void Transaction::doChallenge(const ChallengeParameters&, std::shared_ptr<ChallengeStatusReceiver>, int64_t) {
  throw PL3DSError::internalError("not available yet");
}
void Transaction::close() {}
void Transaction::completed(const std::string&, const std::string&) {}
void Transaction::cancelled() {}
void Transaction::protocolError(std::shared_ptr<ErrorMessage>) {}
void Transaction::runtimeError(const std::string&, const std::string&) {}
CReq Transaction::createCReq() { return {}; }
// Makes a new default ErrorMessage on each call, so the result is never null and isn't shared
// between callers.
std::shared_ptr<ErrorMessage> Transaction::createErrorMessage() const { return std::make_shared<ErrorMessage>(); }
void Transaction::handleTimeout() {}
void Transaction::onStartedLoading(bool) {}
void Transaction::onFinishedLoading() {}
void Transaction::handleCRes(const CRes&, bool) {}
void Transaction::dismissViewController() {}
// Null here, as from challengeKeys, challengeExecutor and logo, so test the pointer before using
// it.
std::shared_ptr<Transaction> Transaction::current() { return nullptr; }
std::optional<ChallengeParameters> Transaction::challengeParameters() const { return std::nullopt; }
std::optional<std::string> Transaction::acsURL() const { return std::nullopt; }
std::shared_ptr<ChallengeKeys> Transaction::challengeKeys() const { return nullptr; }
std::shared_ptr<ChallengeExecutor> Transaction::challengeExecutor() const { return nullptr; }
std::shared_ptr<platform::Image> Transaction::logo() const { return nullptr; }
void Transaction::setLogo(std::shared_ptr<platform::Image>) {}

}  // namespace pelora
