// The kit's public entry: set-up, the direct operations (createPayment, authenticate3d, tokenize), the checkout
// screen and the kit's public settings. A class with static members only.
//
// Threads: call every operation on the main thread. Every callback is called exactly once, on the main queue: at
// once, before the call returns, when the call is refused; later otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/gateway/SourceApplication.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"
#include "PeloraLinquoSDK/records/PLFailure.h"
#include "PeloraLinquoSDK/records/PLInput.h"

namespace pelora {

class PeloraUICustomization;

class PELORA_EXPORT PeloraLinquo {
 public:
  enum class Environment { production, integration };
  // The host's answer to a declined or failed checkout payment.
  using CheckoutCompletionAction = pelora::CheckoutCompletionAction;

  using PaymentCallback = std::function<void(std::shared_ptr<PLCreatePaymentOutput>)>;
  using AuthenticationCallback = std::function<void(std::shared_ptr<PLAuthenticate3dOutput>)>;
  // The token, or the failure (exactly one of the two).
  using TokenizeCallback = std::function<void(std::optional<std::string> token, std::optional<PLFailure> failure)>;
  using DeclineFallback = std::function<void(std::shared_ptr<PLCreatePaymentOutput>,
                                             std::shared_ptr<platform::ViewController> checkoutViewController,
                                             std::function<void(CheckoutCompletionAction)> decision)>;

  PeloraLinquo() = delete;

  // ---- Set-up ----
  // Stores the environment and the customization and points the gateway addresses at the environment's host. May
  // run any number of times; the last call wins. The customization may be null: the kit's screens then take their
  // default look (customization() returns a customization without any of the host's choices).
  static void setup(Environment environment, std::shared_ptr<PeloraUICustomization> customization);
  // The property setters store the value only: they do not switch the gateway addresses. The operations are
  // refused as not set up while the environment or the customization is none.
  static std::optional<Environment> environment();
  static void setEnvironment(std::optional<Environment> environment);
  static std::shared_ptr<PeloraUICustomization> customization();
  static void setCustomization(std::shared_ptr<PeloraUICustomization> customization);
  static std::string sdkVersion();  // "1.1.2"
  // The current versioned gateway address.
  static std::string getEnvBaseUrl();

  // ---- Direct operations ----
  // `additionalParams`: a JSON object merged into the payment request ("outer.inner" keys reach one level down).
  static void createPayment(const PLUIOwner& uiOwner, const PLInput& input, const nlohmann::json& additionalParams,
                            bool forceWebChallenge, PaymentCallback callback);
  static void authenticate3d(const PLUIOwner& uiOwner, const PLInput& input, const nlohmann::json& additionalParams,
                             bool forceWebChallenge, AuthenticationCallback callback);
  static void tokenize(const PLInput& input, TokenizeCallback callback);

  // Presents the full checkout screen from the owner's view controller. Only "pldbg_country" of the additional
  // parameters reaches it, and only in the test application.
  static void checkout(const PLUIOwner& uiOwner, const PLInput& authenticate3dInput,
                       const nlohmann::json& additionalParams, bool forceWebChallenge, PaymentCallback callback,
                       DeclineFallback declineFallbackDecision = nullptr);

  // ---- Public settings (call before set-up) ----
  // The gateway origin of an environment, "https://host[:port]". Returns false and changes nothing when invalid.
  static bool setGatewayHost(Environment environment, const std::string& origin);
  // A PEM file of extra TLS trust anchors added to the system store (e.g. a test CA). Empty: none. A relative path is
  // taken from the working folder at the time of the call. Gateway requests and issuer pages trust the same
  // certificates; a file that can't be read, or holds none, makes both refuse every server.
  static void setExtraTrustAnchorsFile(const std::string& pemPath);
  // The file that keeps the kit's user defaults (the 3-D Secure application identifier).
  static void setUserDefaultsFile(const std::string& path);
  // The folder of the kit's colours and images. Empty (the default): the "share/PeloraLinquoSDK" folder installed
  // beside the library.
  static void setResourcesDirectory(const std::string& path);
  static std::string resourcesDirectory();  // the folder in use; empty when none was found
  // The trusted root certificates (PEM text or DER bytes, one per entry) of a directory server.
  static void setDirectoryServerRootCertificates(const std::string& directoryServerID,
                                                 std::vector<std::string> certificates);
  // Reads the roots of a directory server from a PEM (or DER) file; false when none could be read.
  static bool addDirectoryServerRootCertificatesFile(const std::string& directoryServerID, const std::string& path);

  // ---- Inside the kit: the guarded entries, with the surface that calls them ----
  static void createPayment(const PLUIOwner& uiOwner, const PLInput& input, const nlohmann::json& additionalParams,
                            bool forceWebChallenge, SourceApplication sourceApplication, PaymentCallback callback);
  static void authenticate3d(const PLUIOwner& uiOwner, const PLInput& input, const nlohmann::json& additionalParams,
                             bool forceWebChallenge, SourceApplication sourceApplication,
                             AuthenticationCallback callback);
  static void tokenize(const PLInput& input, SourceApplication sourceApplication, TokenizeCallback callback);
  // The shared body of both set-up operations (a null customization: the default look, as for setup()).
  static void setEnvironment(Environment environment, std::shared_ptr<PeloraUICustomization> customization);
  // True while a guarded operation runs.
  static bool isTransactionInProgress();
};

// The build setting naming the one host application that may pass "pldbg_country" to the checkout.
inline constexpr const char* testAppBundleIdentifier = "com.pelora.linquo.testapp";

}  // namespace pelora
