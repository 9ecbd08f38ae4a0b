/*
 * Implements the kit's public entry points and lets one direct operation run at a time. A payment,
 * authentication or tokenization records its source application, checks the set-up, takes the busy
 * flag and goes to the shared MobileSDKInternal; its wrapped callback frees the flag and then
 * answers the host through runOnMain. Set-up must therefore come first. Checkout does not take the
 * flag itself: it presents its own screen, which gets the host's callbacks. The remaining
 * functions pass settings on to the gateway, network, storage and certificate code.
 */
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

#include "PeloraLinquoSDK/Version.h"
#include "PeloraLinquoSDK/flow/ErrorTexts.h"
#include "PeloraLinquoSDK/flow/FlowOutputs.h"
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/jose/DirectoryServerRootCertificates.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "PeloraLinquoSDK/records/RunOnMain.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "PeloraLinquoSDK/threeds/DeviceFacts.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/store/UserDefaults.h"

namespace pelora {
namespace {

// The environment and the customization share one mutex, so that isConfigured sees both as they
// stood at the same moment.
struct FacadeState {
  std::mutex mutex;
  std::optional<PeloraLinquo::Environment> environment;
  std::shared_ptr<PeloraUICustomization> customization;
};

// Never deleted, so callbacks that arrive while the process is shutting down still find a live
// mutex.
FacadeState& state() {
  static auto* const s = new FacadeState();
  return *s;
}

// The busy flag holds the number of the running operation (0: idle), so that a finish can only release its own.
std::atomic<std::uint64_t> busyOperation{0};
// Only counts up, and a refused start uses up a number too. Numbers therefore identify operations
// but do not count those that ran.
std::atomic<std::uint64_t> lastOperation{0};

GatewayEnvironment gatewayEnvironment(PeloraLinquo::Environment environment) {
  return environment == PeloraLinquo::Environment::integration ? GatewayEnvironment::integration
                                                               : GatewayEnvironment::production;
}

// Set-up fills both values, but either can be cleared later through the optional setEnvironment or
// setCustomization, after which new operations are refused again.
bool isConfigured() {
  std::lock_guard lock(state().mutex);
  return state().environment.has_value() && state().customization != nullptr;
}

// Takes the busy flag for a new operation; 0 when another one runs.
std::uint64_t takeBusyFlag() {
  // The increment comes first, so the first number is 1 and 0 stays free to mean idle. If
  // operation 1 is running, a second start draws 2, finds 1 instead of 0 in the flag and returns
  // 0. The exchange is atomic, so of two threads starting together only one gets the flag.
  std::uint64_t id = ++lastOperation;
  std::uint64_t idle = 0;
  return busyOperation.compare_exchange_strong(idle, id) ? id : 0;
}

// If operation 1 reports late while 2 is running, the comparison of 1 with 2 fails and the flag
// stays with 2. A second report from the same operation likewise changes nothing.
void releaseBusyFlag(std::uint64_t id) {
  std::uint64_t expected = id;
  busyOperation.compare_exchange_strong(expected, 0);
}

// Adapts the host's typed callback to the general one used inside the flow.
template <class Output>
MobileSDKInternal::OutputCallback releaseBusyFlagThenCall(std::uint64_t id,
                                                          std::function<void(std::shared_ptr<Output>)> callback) {
  return [id, callback = std::move(callback)](std::shared_ptr<PLOutput> output) {
    // Freed before the host is told, so that the host can start its next operation from within its
    // callback.
    releaseBusyFlag(id);
    // An output of another kind than Output becomes null here, and the host's callback then
    // receives null.
    auto typed = std::dynamic_pointer_cast<Output>(output);
    runOnMain([callback, typed] {
      if (callback) callback(typed);
    });
  };
}

// isCreatePayment has to match Output, because makeErrorOutput picks the kind from it and a
// mismatch would make the cast give null.
template <class Output>
std::shared_ptr<Output> refusal(std::int64_t code, const char* description, bool isCreatePayment) {
  return std::dynamic_pointer_cast<Output>(makeErrorOutput(code, description, isCreatePayment));
}

// Shared start of payments and authentications. Both refusals call the host directly, before this
// function returns and on the caller's thread, whereas results of started operations go through
// runOnMain.
template <class Output>
void startGuarded(const PLUIOwner& uiOwner, const PLInput& input, const nlohmann::json& additionalParams,
                  bool forceWebChallenge, SourceApplication source, bool isCreatePayment,
                  std::function<void(std::shared_ptr<Output>)> callback) {
  // Written before the checks, so a refused call changes the source application as well.
  GatewaySettings::setSourceApplicationValue(requestValue(source));
  // Checked before the flag is taken, so this refusal has nothing to release.
  if (!isConfigured()) {
    if (callback) callback(refusal<Output>(flowcodes::kNotSetUp, flowcodes::kNotSetUpText, isCreatePayment));
    return;
  }
  std::uint64_t id = takeBusyFlag();
  if (id == 0) {
    if (callback) callback(refusal<Output>(flowcodes::kBusy, flowcodes::kBusyText, isCreatePayment));
    return;
  }
  auto internal = MobileSDKInternal::shared();
  std::shared_ptr<platform::ViewController> viewController = uiOwner.getPLUIOwnerViewController();
  // Done only once the flag is held, because the object is shared and a refused call must not
  // overwrite the fields of the running operation. It must also precede startCardTransaction,
  // which works for the operation described by these fields.
  internal->setOperationFields(PeloraLinquo::customization(), forceWebChallenge, isCreatePayment);
  internal->startCardTransaction(viewController, input, additionalParams, isCreatePayment,
                                 releaseBusyFlagThenCall<Output>(id, std::move(callback)));
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------------------------

void PeloraLinquo::setup(Environment environment, std::shared_ptr<PeloraUICustomization> customization) {
  setEnvironment(environment, std::move(customization));
}

void PeloraLinquo::setEnvironment(Environment environment, std::shared_ptr<PeloraUICustomization> customization) {
  // Set-up always leaves a customization: none given is the kit's default look, a customization without the host's
  // choices (no logo, toolbar, label, text box or button looks).
  if (!customization) customization = std::make_shared<PeloraUICustomization>(std::nullopt, nullptr, nullptr, nullptr);
  {
    std::lock_guard lock(state().mutex);
    state().environment = environment;
    state().customization = std::move(customization);
  }
  // Called after the lock's scope has ended, so the state's mutex is not held during the call into
  // GatewaySettings.
  GatewaySettings::setEnvironment(gatewayEnvironment(environment));
}

std::optional<PeloraLinquo::Environment> PeloraLinquo::environment() {
  std::lock_guard lock(state().mutex);
  return state().environment;
}

// Unlike the overload with a customization, this one changes only the stored value:
// GatewaySettings keeps its environment. Passing nullopt makes isConfigured false, so new direct
// operations are refused.
void PeloraLinquo::setEnvironment(std::optional<Environment> environment) {
  std::lock_guard lock(state().mutex);
  state().environment = environment;
}

std::shared_ptr<PeloraUICustomization> PeloraLinquo::customization() {
  std::lock_guard lock(state().mutex);
  return state().customization;
}

// A null pointer is stored as it is, with no default look put in its place as set-up does, and
// direct operations are then refused.
void PeloraLinquo::setCustomization(std::shared_ptr<PeloraUICustomization> customization) {
  std::lock_guard lock(state().mutex);
  state().customization = std::move(customization);
}

std::string PeloraLinquo::sdkVersion() { return kSdkVersion; }

std::string PeloraLinquo::getEnvBaseUrl() { return GatewaySettings::apiBaseURL(); }

// ---- Direct operations --------------------------------------------------------------------------------------------

void PeloraLinquo::createPayment(const PLUIOwner& uiOwner, const PLInput& input,
                                 const nlohmann::json& additionalParams, bool forceWebChallenge,
                                 PaymentCallback callback) {
  createPayment(uiOwner, input, additionalParams, forceWebChallenge, SourceApplication::direct, std::move(callback));
}

void PeloraLinquo::authenticate3d(const PLUIOwner& uiOwner, const PLInput& input,
                                  const nlohmann::json& additionalParams, bool forceWebChallenge,
                                  AuthenticationCallback callback) {
  authenticate3d(uiOwner, input, additionalParams, forceWebChallenge, SourceApplication::direct, std::move(callback));
}

void PeloraLinquo::tokenize(const PLInput& input, TokenizeCallback callback) {
  tokenize(input, SourceApplication::direct, std::move(callback));
}

void PeloraLinquo::createPayment(const PLUIOwner& uiOwner, const PLInput& input,
                                 const nlohmann::json& additionalParams, bool forceWebChallenge,
                                 SourceApplication sourceApplication, PaymentCallback callback) {
  // The output type and the true flag belong together: the flag decides which output is made, and
  // the type is what it is cast to.
  startGuarded<PLCreatePaymentOutput>(uiOwner, input, additionalParams, forceWebChallenge, sourceApplication, true,
                                      std::move(callback));
}

void PeloraLinquo::authenticate3d(const PLUIOwner& uiOwner, const PLInput& input,
                                  const nlohmann::json& additionalParams, bool forceWebChallenge,
                                  SourceApplication sourceApplication, AuthenticationCallback callback) {
  startGuarded<PLAuthenticate3dOutput>(uiOwner, input, additionalParams, forceWebChallenge, sourceApplication, false,
                                       std::move(callback));
}

void PeloraLinquo::tokenize(const PLInput& input, SourceApplication sourceApplication, TokenizeCallback callback) {
  GatewaySettings::setSourceApplicationValue(requestValue(sourceApplication));
  // The flag is not touched unless the kit is configured. Missing set-up and a running operation
  // both give 0, so the host gets the same invalidInput failure with an empty list for either.
  std::uint64_t id = isConfigured() ? takeBusyFlag() : 0;
  if (id == 0) {
    if (callback) callback(std::nullopt, PLFailure::invalidInput({}));
    return;
  }
  MobileSDKInternal::shared()->tokenize(
      input, [id, callback](std::optional<std::string> token, std::optional<PLFailure> failure) {
        // As with payments, the flag is freed before the host's callback is queued, so the
        // callback may start another operation.
        releaseBusyFlag(id);
        runOnMain([callback, token, failure] {
          if (callback) callback(token, failure);
        });
      });
}

// Reflects payments, authentications and tokenizations from their start until they report.
// Presenting the checkout screen does not by itself make it true.
bool PeloraLinquo::isTransactionInProgress() { return busyOperation.load() != 0; }

void resetPeloraLinquoForTesting() {
  {
    std::lock_guard lock(state().mutex);
    state().environment.reset();
    state().customization.reset();
  }
  // lastOperation is deliberately left out of the reset: as numbers go on rising, a late finish
  // from before it cannot match an operation started after it.
  busyOperation.store(0);
  MobileSDKInternal::shared()->resetForTesting();
}

// ---- Checkout ----------------------------------------------------------------------------------------------------

namespace {

std::mutex bundleMutex;
std::function<std::optional<std::string>()>& bundleSource() {
  static auto* const source = new std::function<std::optional<std::string>()>();
  return *source;
}

// The source is copied under the lock and called outside it, so a source that itself replaces the
// source does not deadlock. With none set, the device facts supply the identifier.
std::optional<std::string> hostBundleIdentifier() {
  std::function<std::optional<std::string>()> source;
  {
    std::lock_guard lock(bundleMutex);
    source = bundleSource();
  }
  if (source) return source();
  return DeviceFacts::current().bundleIdentifier;
}

}  // namespace

void setBundleIdentifierSourceForTesting(std::function<std::optional<std::string>()> source) {
  std::lock_guard lock(bundleMutex);
  bundleSource() = std::move(source);
}

void PeloraLinquo::checkout(const PLUIOwner& uiOwner, const PLInput& authenticate3dInput,
                            const nlohmann::json& additionalParams, bool forceWebChallenge, PaymentCallback callback,
                            DeclineFallback declineFallbackDecision) {
  GatewaySettings::setSourceApplicationValue(requestValue(SourceApplication::checkout));
  // A copy, since a key may be erased from it, and an object in any case, because erasing by key
  // throws on other JSON types. A missing bundle identifier compares unequal to the test
  // application's, so the key is erased then too.
  nlohmann::json params = additionalParams.is_object() ? additionalParams : nlohmann::json::object();
  // Only the test application may steer the checkout's country.
  if (hostBundleIdentifier() != std::optional<std::string>(testAppBundleIdentifier)) params.erase("pldbg_country");
  auto details = CheckoutTransactionDetails::transactionDetails(authenticate3dInput, params, forceWebChallenge);
  auto controller = std::make_shared<CheckoutViewController>(std::move(details));
  controller->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  // Both callbacks are attached before the screen is presented, so it has them from the moment it
  // appears.
  controller->onCompletion = std::move(callback);
  controller->onDeclineFallback = std::move(declineFallbackDecision);
  if (auto presenter = uiOwner.getPLUIOwnerViewController()) presenter->present(controller, true);
}

// ---- Settings -----------------------------------------------------------------------------------------------------

bool PeloraLinquo::setGatewayHost(Environment environment, const std::string& origin) {
  return GatewaySettings::setGatewayOrigin(gatewayEnvironment(environment), origin);
}

void PeloraLinquo::setExtraTrustAnchorsFile(const std::string& pemPath) {
  platform::NetSettings::setExtraTrustAnchorsFile(pemPath);
}

void PeloraLinquo::setUserDefaultsFile(const std::string& path) { platform::StoreSettings::setUserDefaultsFile(path); }

void PeloraLinquo::setResourcesDirectory(const std::string& path) { platform::ResourceBundle::setKitDirectory(path); }

std::string PeloraLinquo::resourcesDirectory() { return kitResources().directory(); }

void PeloraLinquo::setDirectoryServerRootCertificates(const std::string& directoryServerID,
                                                      std::vector<std::string> certificates) {
  // Storing an empty list first makes this call replace the server's earlier certificates, where
  // the loop alone would add to them. An empty vector therefore just clears them.
  DirectoryServerRootCertificates::set(directoryServerID, {});
  for (const auto& certificate : certificates) {
    DirectoryServerRootCertificates::add(directoryServerID, bytesOf(certificate));
  }
}

// Adds to the certificates already held and does not clear them first. False means that the file
// could not be opened or that add refused its contents.
bool PeloraLinquo::addDirectoryServerRootCertificatesFile(const std::string& directoryServerID,
                                                         const std::string& path) {
  // Binary mode keeps the bytes unchanged on platforms that translate line ends, which matters for
  // certificates in a binary encoding.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DirectoryServerRootCertificates::add(directoryServerID, bytesOf(contents));
}

}  // namespace pelora
