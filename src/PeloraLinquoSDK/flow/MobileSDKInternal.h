// The single orchestration object of card payments, authentications and tokenizations: from the first gateway
// request through the payment request, the native or web 3-D Secure step and the final request to one result
// handed to the operation's completion. Also answers the checkout screen's own requests.
//
// Threads: started on the main thread; every gateway answer and web-page event is handled on the main queue; the
// native challenge's outcomes arrive on whichever thread the engine reports from. The per-operation fields are
// guarded by a mutex; the guarded entry's busy flag keeps them to one operation at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/flow/FlowOutputs.h"
#include "PeloraLinquoSDK/flow/TransactionProps.h"
#include "PeloraLinquoSDK/gateway/PLAPMsInput.h"
#include "PeloraLinquoSDK/gateway/PLAPMsOutput.h"
#include "PeloraLinquoSDK/gateway/PLUPOCreatePaymentInput.h"
#include "PeloraLinquoSDK/gateway/PLUPODeleteInput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsInput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsOutput.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"
#include "PeloraLinquoSDK/records/PLFailure.h"
#include "PeloraLinquoSDK/records/PLInput.h"

namespace pelora {

class InternalWebViewControllerDelegate;
class PeloraUICustomization;
class ChallengeStatusReceiver;
class Transaction;
class WebViewController;
struct CompletionEvent;
struct ProtocolErrorEvent;
struct RuntimeErrorEvent;

class MobileSDKInternal : public std::enable_shared_from_this<MobileSDKInternal> {
 public:
  using OutputCallback = std::function<void(std::shared_ptr<PLOutput>)>;
  using TokenCallback = std::function<void(std::optional<std::string>, std::optional<PLFailure>)>;

  // The one instance, made on first use and never released.
  static std::shared_ptr<MobileSDKInternal> shared();
  virtual ~MobileSDKInternal() = default;

  // ---- Fields written by the guarded entry ----
  void setOperationFields(std::shared_ptr<PeloraUICustomization> customization, bool forceWebChallenge,
                          bool isCreatePayment);
  std::shared_ptr<PeloraUICustomization> customization() const;
  bool forceWebChallenge() const;
  bool isCreatePayment() const;
  std::shared_ptr<Transaction> transaction() const;
  std::optional<nlohmann::json> clientPaymentOutput() const;
  std::shared_ptr<InternalWebViewControllerDelegate> internalWebViewControllerDelegate() const;

  // ---- Operations ----
  // Starts a card payment (isCreatePayment) or authentication. `completion` gets exactly one result, of the class
  // the operation waits for; it runs on the thread where the outcome arrived.
  void startCardTransaction(std::weak_ptr<platform::ViewController> viewController, const PLInput& input,
                            const nlohmann::json& additionalParams, bool isCreatePayment, OutputCallback completion);
  // Posts the card-tokenization request and hands the token (or the failure) to `callback` once.
  void tokenize(const PLInput& input, TokenCallback callback);

  // ---- Steps (overridable for tests) ----
  virtual std::optional<nlohmann::json> makeThreeDSecurePaymentRequest(const std::optional<nlohmann::json>& initResponse,
                                                                       const std::optional<PLFailure>& failure,
                                                                       const PLInput& input,
                                                                       const std::shared_ptr<TransactionProps>& props,
                                                                       const OutputCallback& callback);
  virtual void doChallenge(const nlohmann::json& initRequest, const nlohmann::json& paymentRequest,
                           const nlohmann::json& paymentResponse, const nlohmann::json& threeD,
                           const std::shared_ptr<TransactionProps>& props, const OutputCallback& callback);
  virtual void finishWithoutThreeD(const nlohmann::json& paymentResponse, const std::shared_ptr<TransactionProps>& props,
                                   const OutputCallback& callback);
  virtual void finishFrictionless(const nlohmann::json& paymentResponse, const std::shared_ptr<TransactionProps>& props,
                                  const OutputCallback& callback);
  // Drops the web page's delegate and the pending payment answer, closes and drops the transaction.
  virtual void cleanup();

  // ---- Web 3-D Secure page (main thread) ----
  void startWebChallenge(const std::string& acsUrl, const std::string& paRequest, const nlohmann::json& paymentResponse,
                         const std::shared_ptr<TransactionProps>& props, const OutputCallback& callback);
  void startForcedWebChallenge(const std::string& acsUrl, const std::string& cReq,
                               const nlohmann::json& paymentResponse, const std::shared_ptr<TransactionProps>& props,
                               const OutputCallback& callback);

  // ---- Checkout screen's own requests (main thread; no busy flag, no set-up test) ----
  void getUserUPOs(const PLUPOsInput& input,
                   std::function<void(std::optional<PLUPOsOutput>, std::optional<PLFailure>)> callback);
  void getMerchantPaymentMethods(const PLAPMsInput& input,
                                 std::function<void(std::optional<PLAPMsOutput>, std::optional<PLFailure>)> callback);
  void clientPayment(const PLUPOCreatePaymentInput& input,
                     std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> callback);
  void deleteUPO(const PLUPODeleteInput& input, std::function<void(bool)> callback);
  // The list answers: exactly one of a list and a failure. A missing answer is 10002 "Internal error"; a gateway
  // error carries the gateway's code and reason; a list refused as a whole (missing, not a list, too long) is 10002
  // "Internal error" with the answer as raw result. Malformed entries are left out of the list.
  static void handleUserUPOsResponse(const std::optional<nlohmann::json>& answer,
                                     const std::function<void(std::optional<PLUPOsOutput>, std::optional<PLFailure>)>& callback);
  static void handleMerchantPaymentMethodsResponse(
      const std::optional<nlohmann::json>& answer,
      const std::function<void(std::optional<PLAPMsOutput>, std::optional<PLFailure>)>& callback);
  void getPaymentStatus(const std::string& sessionToken,
                        std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> callback);
  void clientPayment(const nlohmann::json& parameters,
                     std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> callback);
  void deleteUPO(const nlohmann::json& parameters, std::function<void(bool)> callback);
  static std::shared_ptr<PLCreatePaymentOutput> makeCreatePaymentOutput(const nlohmann::json& answer);
  static bool isDeletedAnswer(const std::optional<nlohmann::json>& answer);

  // The operation's finish closure around `completion`: runs once (a later call is dropped), cleans up first, then
  // hands on a result of the class the operation waits for.
  OutputCallback makeFinish(bool isCreatePayment, OutputCallback completion);

  // The status receiver of a native challenge: a completed challenge starts the final request (on the main queue),
  // every other outcome hands its result to `callback` on the thread it arrived on.
  std::shared_ptr<ChallengeStatusReceiver> makeChallengeReceiver(bool isCreatePayment,
                                                                 const nlohmann::json& paymentRequest,
                                                                 const nlohmann::json& paymentResponse,
                                                                 const nlohmann::json& initRequest,
                                                                 const std::shared_ptr<TransactionProps>& props,
                                                                 const OutputCallback& callback);

  // Test support: clears every field.
  void resetForTesting();

 protected:
  MobileSDKInternal() = default;

 private:
  enum class StepKind { nonThreeD, threeD1, threeD2Frictionless, threeD2Challenge };
  struct PostClientPaymentStep {
    StepKind kind;
    nlohmann::json clientPaymentOutput;
    std::string acsUrl;
    std::string paRequest;
    nlohmann::json threeD;
  };

  void onInitPaymentResponse(const std::optional<nlohmann::json>& answer, const std::optional<PLFailure>& failure,
                             const PLInput& input, const std::shared_ptr<TransactionProps>& props,
                             const OutputCallback& callback, const nlohmann::json& initRequest);
  void onPaymentResponse(const std::optional<nlohmann::json>& answer, const std::optional<PLFailure>& failure,
                         const nlohmann::json& paymentRequest, const nlohmann::json& initRequest,
                         const std::shared_ptr<TransactionProps>& props, const OutputCallback& callback);
  std::optional<PostClientPaymentStep> nextStep(const std::optional<nlohmann::json>& answer,
                                                const std::optional<PLFailure>& failure,
                                                const std::shared_ptr<TransactionProps>& props,
                                                const OutputCallback& callback);

  void onChallengeCompleted(bool isCreatePayment, const nlohmann::json& paymentRequest,
                            const std::optional<nlohmann::json>& paymentTransactionId, const OutputCallback& callback,
                            const nlohmann::json& paymentResponse, const nlohmann::json& initRequest,
                            const std::shared_ptr<TransactionProps>& props);

  void presentWebViewController(const std::shared_ptr<WebViewController>& page, const nlohmann::json& paymentResponse,
                                const std::shared_ptr<TransactionProps>& props, bool isWebChallenge,
                                const OutputCallback& callback);

  mutable std::mutex mutex_;
  std::shared_ptr<PeloraUICustomization> customization_;
  std::shared_ptr<Transaction> transaction_;
  std::optional<nlohmann::json> clientPaymentOutput_;
  std::shared_ptr<InternalWebViewControllerDelegate> internalWebViewControllerDelegate_;
  bool forceWebChallenge_ = false;
  bool isCreatePayment_ = false;
};

}  // namespace pelora
