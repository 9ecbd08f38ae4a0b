/*
 * Runs a card payment or authentication from the first gateway call to one final result.
 * startCardTransaction posts the card, makeThreeDSecurePaymentRequest turns the answer into the
 * second request, and nextStep sorts the reply, after which the flow ends or goes through a web or
 * native challenge; a completed native one needs a further gateway call. TransactionProps carries
 * the data of one operation from step to step, while mutex-guarded fields hold the kind of
 * operation and the live transaction. setOperationFields has to come before the start, since later
 * steps read the kind from there. The other public calls are single gateway requests.
 */
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"

#include <atomic>
#include <cstdio>

#include "PeloraLinquoSDK/flow/ClientPaymentResultToGenericOutput.h"
#include "PeloraLinquoSDK/flow/DeviceDetails.h"
#include "PeloraLinquoSDK/flow/ErrorTexts.h"
#include "PeloraLinquoSDK/flow/ForcedWebDetails.h"
#include "PeloraLinquoSDK/flow/GatewayCalls.h"
#include "PeloraLinquoSDK/flow/InternalChallengeStatusReceiver.h"
#include "PeloraLinquoSDK/flow/JsonLookup.h"
#include "PeloraLinquoSDK/flow/KeyPaths.h"
#include "PeloraLinquoSDK/flow/NativeThreeDSSetup.h"
#include "PeloraLinquoSDK/flow/RequestMappers.h"
#include "PeloraLinquoSDK/flow/ResultInfo.h"
#include "PeloraLinquoSDK/flow/WebForm.h"
#include "PeloraLinquoSDK/gateway/ModelConverter.h"
#include "PeloraLinquoSDK/gateway/PaymentMethodLists.h"
#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora {
namespace {

using nlohmann::json;
using flow::GatewayAnswer;
using flow::GatewayOperation;

// An error result carrying the answer's "transactionId" (when a text) and the answer as raw result.
std::shared_ptr<PLOutput> answerError(std::optional<std::int64_t> code, std::optional<std::string> description,
                                      const json& answer, bool isCreatePayment,
                                      PublicResult result = PublicResult::error) {
  OutputFields fields;
  fields.result = result;
  // Only a text identifier reaches this field; one of another type leaves it absent, though the
  // raw result still holds it.
  fields.transactionId = flow::textAt(answer, "transactionId");
  fields.errorCode = code;
  fields.errorDescription = std::move(description);
  fields.rawResult = answer;
  return makeFlowOutput(fields, isCreatePayment);
}

// The gateway's own code and reason where present, else the given defaults.
std::shared_ptr<PLOutput> answerErrorWithDefaults(std::int64_t code, const std::string& description,
                                                  const json& answer, bool isCreatePayment) {
  // The answer often knows better than the caller why it failed, so each of code and reason is
  // replaced on its own: an answer with a code but no reason keeps its code and takes the default
  // text.
  ResultInfo info = extractResultInfo(answer, false);
  return answerError(info.code.value_or(code), info.reason.value_or(description), answer, isCreatePayment);
}

// The request form of the input. The card data in it stands as placeholders of slots added to `cardData`: the JSON
// trees the operation copies and keeps hold no card data, only the request bodies do.
json requestFromInput(const PLInput& input, std::vector<std::shared_ptr<const SecretSlot>>& cardData) {
  json request = input.toJson();
  if (!request.is_object()) request = json::object();
  sealSecrets(request, {"cardNumber", "CVV", "expirationMonth", "expirationYear"}, cardData);
  return request;
}

// Keeps the identifier in the JSON type the gateway sent, so a number goes back as the same number
// in "relatedTransactionId", where textAt would report it as absent.
std::optional<json> transactionIdValue(const json& answer) {
  const json* value = flow::member(answer, "transactionId");
  if (value == nullptr) return std::nullopt;
  return *value;
}

void logDropped(const char* what) { std::fprintf(stderr, "Pelora: dropped a second %s\n", what); }

}  // namespace

std::shared_ptr<MobileSDKInternal> MobileSDKInternal::shared() {
  struct Made : MobileSDKInternal {};
  // Never released: every weak reference an operation holds keeps resolving.
  static auto* const instance = new std::shared_ptr<MobileSDKInternal>(std::make_shared<Made>());
  return *instance;
}

// ---- Fields ---------------------------------------------------------------------------------------------------

void MobileSDKInternal::setOperationFields(std::shared_ptr<PeloraUICustomization> customization,
                                           bool forceWebChallenge, bool isCreatePayment) {
  // These fields stay in place after an operation finishes, because cleanup does not touch them.
  // Steps running later in gateway callbacks read them again, so they must keep their values until
  // the operation has reported its result.
  std::lock_guard lock(mutex_);
  customization_ = std::move(customization);
  forceWebChallenge_ = forceWebChallenge;
  isCreatePayment_ = isCreatePayment;
}

std::shared_ptr<PeloraUICustomization> MobileSDKInternal::customization() const {
  std::lock_guard lock(mutex_);
  return customization_;
}

bool MobileSDKInternal::forceWebChallenge() const {
  std::lock_guard lock(mutex_);
  return forceWebChallenge_;
}

bool MobileSDKInternal::isCreatePayment() const {
  std::lock_guard lock(mutex_);
  return isCreatePayment_;
}

std::shared_ptr<Transaction> MobileSDKInternal::transaction() const {
  std::lock_guard lock(mutex_);
  return transaction_;
}

std::optional<json> MobileSDKInternal::clientPaymentOutput() const {
  std::lock_guard lock(mutex_);
  return clientPaymentOutput_;
}

std::shared_ptr<InternalWebViewControllerDelegate> MobileSDKInternal::internalWebViewControllerDelegate() const {
  std::lock_guard lock(mutex_);
  return internalWebViewControllerDelegate_;
}

// cleanup drops the transaction, the web delegate and the kept reply but not the operation fields,
// so those are reset separately.
void MobileSDKInternal::resetForTesting() {
  cleanup();
  setOperationFields(nullptr, false, false);
}

// ---- Finishing --------------------------------------------------------------------------------------------------

MobileSDKInternal::OutputCallback MobileSDKInternal::makeFinish(bool isCreatePayment, OutputCallback completion) {
  // The flag is shared by all copies of the returned closure. Whichever step or thread calls first
  // wins the atomic exchange, and later calls return before they can touch the state or the
  // completion.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<MobileSDKInternal> weakSelf = weak_from_this();
  return [finished, weakSelf, isCreatePayment, completion = std::move(completion)](std::shared_ptr<PLOutput> output) {
    // An outcome that loses the race to finish is dropped: the caller hears exactly one result.
    if (finished->exchange(true)) {
      logDropped("result of a finished operation");
      return;
    }
    // Comes before the completion, so a caller that starts another operation from inside it does
    // not have the new transaction closed here. The completion runs even when the object is gone.
    if (auto self = weakSelf.lock()) self->cleanup();
    // Catches a null result and one of the other class, as would arise if the stored kind of
    // operation differed from the one given at the start.
    if (!isOutputOfKind(output, isCreatePayment)) {
      output = makeErrorOutput(flowcodes::kInternal, ErrorTexts::internalError, isCreatePayment);
    }
    completion(std::move(output));
  };
}

void MobileSDKInternal::cleanup() {
  std::shared_ptr<Transaction> transaction;
  std::shared_ptr<InternalWebViewControllerDelegate> delegate;
  {
    // The fields move into locals declared outside this block, so the delegate is also released
    // only after the lock is. A second call finds nothing left to close.
    std::lock_guard lock(mutex_);
    delegate = std::move(internalWebViewControllerDelegate_);
    internalWebViewControllerDelegate_.reset();
    clientPaymentOutput_.reset();
    transaction = std::move(transaction_);
    transaction_.reset();
  }
  // Closed outside the lock: the engine may report into this object while closing.
  if (transaction) transaction->close();
}

void MobileSDKInternal::finishFrictionless(const json& paymentResponse, const std::shared_ptr<TransactionProps>& props,
                                           const OutputCallback& callback) {
  // The token comes from the first gateway answer, not from this reply. When there is none the key
  // is still passed, with a JSON null.
  json additions = {{"ccTempToken", props->ccTempToken ? json(*props->ccTempToken) : json(nullptr)}};
  callback(ClientPaymentResultToGenericOutput(additions, isCreatePayment()).map(paymentResponse));
}

void MobileSDKInternal::finishWithoutThreeD(const json& paymentResponse, const std::shared_ptr<TransactionProps>& props,
                                            const OutputCallback& callback) {
  finishFrictionless(paymentResponse, props, callback);
}

// ---- Start ------------------------------------------------------------------------------------------------------

void MobileSDKInternal::startCardTransaction(std::weak_ptr<platform::ViewController> viewController,
                                             const PLInput& input, const json& additionalParams, bool isCreatePayment,
                                             OutputCallback completion) {
  // Wrapped before anything else, so that every path below, a failed send included, goes through
  // the single-result guard.
  OutputCallback finish = makeFinish(isCreatePayment, std::move(completion));
  // This is the time-out of gateway requests and is process-wide, so it also affects other calls
  // made later. The separate input.timeout() stored below goes to the native 3-D Secure setup and
  // challenge.
  flow::setGatewayRequestTimeout(static_cast<double>(input.requestTimeout()));
  json deviceDetails = DeviceDetails::current().toDictionary();
  auto props = std::make_shared<TransactionProps>();
  // The request holds placeholders, yet it is used again for the verify call after a native
  // challenge. Their slots therefore go into props, which the handlers on the way keep alive.
  json initRequest = addSdkInterfaceDefaults(requestFromInput(input, props->cardData));
  initRequest["deviceDetails"] = deviceDetails;

  props->viewController = std::move(viewController);
  props->sessionToken = input.sessionToken();
  props->timeout = input.timeout();
  props->additionalParams = additionalParams.is_object() ? additionalParams : json::object();
  props->deviceDetails = deviceDetails;

  std::weak_ptr<MobileSDKInternal> weakSelf = weak_from_this();
  bool sent = flow::postToGateway(
      GatewayOperation::initPaymentWithCardTokenization, initRequest,
      [weakSelf, input, props, finish, initRequest, isCreatePayment](GatewayAnswer answer) {
        auto self = weakSelf.lock();
        if (!self) return;
        CheckedResponse checked = handleGatewayResponse(answer.object, answer.failed, isCreatePayment);
        self->onInitPaymentResponse(checked.answer, checked.failure, input, props, finish, initRequest);
      });
  // The reply handler will not run when nothing was sent, so the same step is called directly with
  // a failure. The caller can therefore hear the result before this method returns.
  if (!sent) {
    onInitPaymentResponse(std::nullopt, PLFailure::internal(flowcodes::kInternal, ErrorTexts::internalError),
                          input, props, finish, initRequest);
  }
}

void MobileSDKInternal::onInitPaymentResponse(const std::optional<json>& answer,
                                              const std::optional<PLFailure>& failure, const PLInput& input,
                                              const std::shared_ptr<TransactionProps>& props,
                                              const OutputCallback& callback, const json& initRequest) {
  // An empty return means that the callback already has its result, so there is nothing left to
  // send.
  std::optional<json> paymentRequest = makeThreeDSecurePaymentRequest(answer, failure, input, props, callback);
  if (!paymentRequest) return;
  std::weak_ptr<MobileSDKInternal> weakSelf = weak_from_this();
  // The reply handler keeps this copy because a completed native challenge of a payment builds its
  // last request from it.
  json request = *paymentRequest;
  bool sent = flow::postToGateway(
      isCreatePayment() ? GatewayOperation::clientPayment : GatewayOperation::clientAuthorize3d, request,
      [weakSelf, request, initRequest, props, callback](GatewayAnswer reply) {
        auto self = weakSelf.lock();
        if (!self) return;
        // An answer that came with an error is not passed on. nextStep then sees only the unknown
        // failure and takes the code and text from it.
        if (reply.object && !reply.failed) {
          self->onPaymentResponse(reply.object, std::nullopt, request, initRequest, props, callback);
        } else {
          self->onPaymentResponse(std::nullopt, PLFailure::unknown(), request, initRequest, props, callback);
        }
      });
  if (!sent) {
    onPaymentResponse(std::nullopt, PLFailure::invalidInput({}), request, initRequest, props, callback);
  }
}

// ---- Tokenization -----------------------------------------------------------------------------------------------

void MobileSDKInternal::tokenize(const PLInput& input, TokenCallback callback) {
  // Works outside the card flow: there is no finish wrapper, and the stored transaction and
  // operation fields are not touched. Each path therefore has to call back once and return by
  // itself.
  std::vector<std::shared_ptr<const SecretSlot>> cardData;
  json request = addSdkInterfaceDefaults(requestFromInput(input, cardData));
  request["deviceDetails"] = DeviceDetails::current().toDictionary();
  // The body is written before postToGateway returns: the card data goes with this scope.
  bool sent = flow::postToGateway(
      GatewayOperation::initPaymentWithCardTokenization, request, [callback](GatewayAnswer answer) {
        CheckedResponse checked = handleGatewayResponse(answer.object, answer.failed, false);
        if (checked.failure) {
          callback(std::nullopt, checked.failure);
          return;
        }
        std::optional<std::string> token;
        if (const json* paymentOption = flow::objectAt(*checked.answer, "paymentOption")) {
          if (const json* card = flow::objectAt(*paymentOption, "card")) token = flow::textAt(*card, "ccTempToken");
        }
        if (!token) {
          // An answer that passed the check but holds no token is still a failure the caller must see.
          callback(std::nullopt, PLFailure::internal(flowcodes::kInternal, ErrorTexts::internalError, checked.answer));
          return;
        }
        callback(token, std::nullopt);
      });
  if (!sent) callback(std::nullopt, PLFailure::internal(flowcodes::kInternal, ErrorTexts::internalError));
}

// ---- Payment request --------------------------------------------------------------------------------------------

std::optional<json> MobileSDKInternal::makeThreeDSecurePaymentRequest(const std::optional<json>& initResponse,
                                                                      const std::optional<PLFailure>& failure,
                                                                      const PLInput& input,
                                                                      const std::shared_ptr<TransactionProps>& props,
                                                                      const OutputCallback& callback) {
  // Either returns the body of the second gateway call or reports an error through the callback
  // and returns nothing. It also leaves data for later steps: the temporary token and v2supported
  // in props and, for a native challenge, the transaction in the object.
  const bool isPayment = isCreatePayment();
  if (!initResponse) {
    callback(makeFlowOutput(failure, isPayment));
    return std::nullopt;
  }
  const json& answer = *initResponse;

  // Cleared first, so an answer without a token cannot leave an earlier one in props.
  props->ccTempToken.reset();
  if (const json* paymentOption = flow::objectAt(answer, "paymentOption")) {
    if (const json* card = flow::objectAt(*paymentOption, "card")) props->ccTempToken = flow::textAt(*card, "ccTempToken");
  }

  std::optional<json> transactionId = transactionIdValue(answer);
  if (!transactionId) {
    // An answer without the identifier may still say why, so its own code and reason come before
    // the defaults.
    ResultInfo info = extractResultInfo(answer, false);
    OutputFields fields;
    fields.result = PublicResult::error;
    fields.errorCode = info.code.value_or(flowcodes::kMissingTransactionId);
    fields.errorDescription = info.reason.value_or(ErrorTexts::missingTransactionId);
    fields.rawResult = answer;
    callback(makeFlowOutput(fields, isPayment));
    return std::nullopt;
  }
  // Points into the answer, which the caller keeps alive for the whole call. Edits go to the copy
  // made further down, so the flags and directory server data can still be read from here.
  const json* answerThreeD = flow::cardThreeD(answer);
  if (answerThreeD == nullptr) {
    callback(answerError(flowcodes::kMissingThreeD, ErrorTexts::missingThreeD, answer, isPayment));
    return std::nullopt;
  }

  // The order decides who wins. The host's parameters go over the input, and the SDK defaults,
  // relatedTransactionId and deviceDetails are written afterwards, so they replace host values for
  // the same entries. When props has no device details the key is erased, which also removes one
  // the host supplied.
  json request = requestFromInput(input, props->cardData);
  mergeAdditionalParams(props->additionalParams, request);
  request = addSdkInterfaceDefaults(std::move(request));
  request["relatedTransactionId"] = *transactionId;
  if (props->deviceDetails) {
    request["deviceDetails"] = *props->deviceDetails;
  } else {
    request.erase("deviceDetails");
  }

  // The answer's own block is the basis of the one sent. Platform type "01" stays for the native
  // path, and applyForcedWebBlock changes it to "02".
  json threeD = *answerThreeD;
  threeD["platformType"] = "01";
  threeD["methodCompletionInd"] = "U";

  // Copies of the request's own levels, so that card fields and host additions beside threeD
  // survive when the block is replaced at the end. A level that is missing or not an object starts
  // empty.
  json paymentOption = json::object();
  if (const json* existing = flow::objectAt(request, "paymentOption")) paymentOption = *existing;
  json card = json::object();
  if (const json* existing = flow::objectAt(paymentOption, "card")) card = *existing;

  // Only the boolean true and the exact text "true" count as support; "TRUE", 1 and a missing
  // member do not.
  const json* v2 = flow::member(*answerThreeD, "v2supported");
  bool supported = false;
  if (v2 != nullptr) {
    if (v2->is_boolean()) supported = v2->get<bool>();
    else if (v2->is_string()) supported = v2->get_ref<const std::string&>() == "true";
  }
  props->v2supported = supported;

  if (!supported) {
    // Without version 2 support the request leaves before the edited block is attached. If the
    // member was present, the block with the SDK defaults and the link to the first transaction
    // are taken out; if it was missing, both stay.
    if (v2 != nullptr) {
      setValueForExistingKeyPath(request, std::nullopt, "paymentOption.card.threeD");
      request.erase("relatedTransactionId");
    }
    return request;
  }

  if (forceWebChallenge()) {
    BrowserFacts facts = BrowserFacts::current();
    // BrowserFacts::current leaves the screen size absent, so it is read from the presenting view
    // here. If that view is gone, browserDetails writes 320 by 480.
    fillScreenSize(facts, props->viewController);
    applyForcedWebBlock(threeD, returnPageAddress(flow::gatewayRootURL(), input.sessionToken(), isPayment), facts);
  } else {
    auto identifier = flow::textAt(*answerThreeD, "directoryServerId");
    auto keyText = flow::textAt(*answerThreeD, "directoryServerPublicKey");
    // Stays at its initial value when the key text is absent, which the first test below covers by
    // looking at keyText itself. A missing identifier and a missing key share one error text, and
    // a key of the wrong type has another.
    DirectoryServerKeyText parsed;
    if (keyText) parsed = DirectoryServerKeyText::parse(*keyText);
    if (!identifier || !keyText || parsed.status == DirectoryServerKeyText::Status::missing) {
      callback(answerError(flowcodes::kInternal, flowcodes::kMissingDsDetails, answer, isPayment));
      return std::nullopt;
    }
    if (parsed.status == DirectoryServerKeyText::Status::wrongType) {
      callback(answerError(flowcodes::kInternal, flowcodes::kWrongDsDetails, answer, isPayment));
      return std::nullopt;
    }
    // filterThreeD drops these two keys from the block, so the top level of the request is where
    // they are sent.
    request["directoryServerId"] = *identifier;
    request["directoryServerPublicKey"] = parsed.key;
    NativeThreeDSSetup setup;
    // An exception from the engine has to become a result; otherwise it would leave through the
    // gateway callback and the caller would hear nothing.
    try {
      setup = NativeThreeDSSetup::run(*identifier, parsed.key, props->timeout);
    } catch (const std::exception& error) {
      callback(answerError(flowcodes::kInternal, flowcodes::kInternalErrorPrefix + engineErrorDescription(error),
                           answer, isPayment));
      return std::nullopt;
    }
    threeD["sdk"] = setup.sdk;
    threeD["v2AdditionalParams"] = setup.v2AdditionalParams;
    // The new transaction is swapped in under the lock, and one left from before is closed after
    // the lock is released, for the same reason as in cleanup. doChallenge later picks up the
    // stored one.
    std::shared_ptr<Transaction> replaced;
    {
      std::lock_guard lock(mutex_);
      replaced = std::move(transaction_);
      transaction_ = setup.transaction;
    }
    if (replaced) replaced->close();
  }

  // Replaces whatever block the request had, the SDK defaults set above included, with the edited
  // copy of the answer's block.
  card["threeD"] = filterThreeD(threeD);
  paymentOption["card"] = std::move(card);
  request["paymentOption"] = std::move(paymentOption);
  return request;
}

// ---- Next step --------------------------------------------------------------------------------------------------

std::optional<MobileSDKInternal::PostClientPaymentStep> MobileSDKInternal::nextStep(
    const std::optional<json>& answer, const std::optional<PLFailure>& failure,
    const std::shared_ptr<TransactionProps>& props, const OutputCallback& callback) {
  // Sorts the payment reply into the step to take; an empty return means the callback already has
  // its result. The order of the tests matters: errors end the flow first, and only a reply that
  // has a 3-D Secure block gets as far as the choice by v2supported, which was remembered from the
  // first answer.
  const bool isPayment = isCreatePayment();
  if (!answer) {
    callback(makeErrorOutput(failure ? failure->code() : flowcodes::kUnknown,
                             failure ? failure->description() : ErrorTexts::unknownError, isPayment));
    return std::nullopt;
  }
  const json& response = *answer;
  ResultInfo info = extractResultInfo(response, false);
  if (info.result == InternalResult::error) {
    callback(answerError(info.code, info.reason, response, isPayment));
    return std::nullopt;
  }
  // An approved transaction of type "Auth3D" is an error when a payment was asked for. For an
  // authentication the same reply goes on to the steps below.
  if (isPayment && flow::textAt(response, "transactionType") == std::optional<std::string>("Auth3D") &&
      flow::textAt(response, "transactionStatus") == std::optional<std::string>("APPROVED")) {
    callback(answerError(info.code.value_or(flowcodes::kGeneral3D), info.reason.value_or(flowcodes::kGeneral3DText),
                         response, isPayment));
    return std::nullopt;
  }
  const json* threeD = flow::cardThreeD(response);
  if (threeD == nullptr) {
    callback(answerErrorWithDefaults(flowcodes::kInternal, ErrorTexts::internalError, response, isPayment));
    return std::nullopt;
  }
  // With version 2, a redirect asks for a challenge and an approval ends without one. Any other
  // result that is not an error is mapped and reported right here, so no step is returned.
  if (props->v2supported.value_or(false)) {
    switch (info.result) {
      case InternalResult::redirect:
        return PostClientPaymentStep{StepKind::threeD2Challenge, response, {}, {}, *threeD};
      case InternalResult::approved:
        return PostClientPaymentStep{StepKind::threeD2Frictionless, response, {}, {}, *threeD};
      default:
        finishFrictionless(response, props, callback);
        return std::nullopt;
    }
  }
  // Version 1 needs both the address and the request text. If either is missing, empty or not a
  // text, the reply is taken as final and no web page is opened.
  auto acsUrl = flow::textAt(*threeD, "acsUrl");
  auto paRequest = flow::textAt(*threeD, "paRequest");
  if (acsUrl && paRequest && !acsUrl->empty() && !paRequest->empty()) {
    return PostClientPaymentStep{StepKind::threeD1, response, *acsUrl, *paRequest, *threeD};
  }
  return PostClientPaymentStep{StepKind::nonThreeD, response, {}, {}, json::object()};
}

void MobileSDKInternal::onPaymentResponse(const std::optional<json>& answer, const std::optional<PLFailure>& failure,
                                          const json& paymentRequest, const json& initRequest,
                                          const std::shared_ptr<TransactionProps>& props,
                                          const OutputCallback& callback) {
  // The two requests are not needed to choose the step; they travel along because a native
  // challenge uses one of them afterwards, the payment request for a payment and the first request
  // for an authentication.
  std::optional<PostClientPaymentStep> step = nextStep(answer, failure, props, callback);
  if (!step) return;
  switch (step->kind) {
    case StepKind::nonThreeD:
      finishWithoutThreeD(step->clientPaymentOutput, props, callback);
      return;
    case StepKind::threeD1:
      startWebChallenge(step->acsUrl, step->paRequest, step->clientPaymentOutput, props, callback);
      return;
    case StepKind::threeD2Frictionless:
      finishFrictionless(step->clientPaymentOutput, props, callback);
      return;
    case StepKind::threeD2Challenge:
      // The choice has to match the one made when the request was built, since only the native
      // branch there stored a transaction. The web path needs just the address and cReq from the
      // block; doChallenge checks the fields of the native path itself.
      if (forceWebChallenge()) {
        auto acsUrl = flow::textAt(step->threeD, "acsUrl");
        auto cReq = flow::textAt(step->threeD, "cReq");
        if (!acsUrl || !cReq) {
          callback(answerErrorWithDefaults(flowcodes::kInternal, ErrorTexts::internalError, step->clientPaymentOutput,
                                           isCreatePayment()));
          return;
        }
        startForcedWebChallenge(*acsUrl, *cReq, step->clientPaymentOutput, props, callback);
      } else {
        doChallenge(initRequest, paymentRequest, step->clientPaymentOutput, step->threeD, props, callback);
      }
      return;
  }
}

// ---- Native challenge -------------------------------------------------------------------------------------------

void MobileSDKInternal::doChallenge(const json& initRequest, const json& paymentRequest, const json& paymentResponse,
                                    const json& threeD, const std::shared_ptr<TransactionProps>& props,
                                    const OutputCallback& callback) {
  // Runs the challenge on the transaction that makeThreeDSecurePaymentRequest stored, so it has to
  // happen in the same operation and before cleanup. A missing parameter or transaction ends in an
  // error that prefers the gateway's own code and reason.
  const bool isPayment = isCreatePayment();
  auto dsTransID = flow::textAt(threeD, "dsTransID");
  auto acsTransID = flow::textAt(threeD, "acsTransID");
  const json* sdk = flow::objectAt(threeD, "sdk");
  std::optional<std::string> acsSignedContent;
  if (sdk != nullptr) acsSignedContent = flow::textAt(*sdk, "acsSignedContent");
  if (!dsTransID || !acsTransID || !acsSignedContent) {
    callback(answerErrorWithDefaults(flowcodes::kInternal, ErrorTexts::internalError, paymentResponse, isPayment));
    return;
  }
  ChallengeParameters parameters(*dsTransID, *acsTransID, "-", *acsSignedContent, "-");
  std::shared_ptr<Transaction> transaction;
  {
    // The local pointer keeps the transaction alive while the challenge starts, even if another
    // thread runs cleanup in the meantime.
    std::lock_guard lock(mutex_);
    clientPaymentOutput_ = paymentResponse;
    transaction = transaction_;
  }
  if (!transaction) {
    callback(answerErrorWithDefaults(flowcodes::kInternal, ErrorTexts::internalError, paymentResponse, isPayment));
    return;
  }

  auto receiver = makeChallengeReceiver(isPayment, paymentRequest, paymentResponse, initRequest, props, callback);

  // If the engine throws after it has already reported to the receiver, both outcomes reach the
  // same finish closure and the second is dropped.
  try {
    transaction->doChallenge(parameters, receiver, props->timeout);
  } catch (const std::exception& error) {
    callback(answerError(flowcodes::kInternal, flowcodes::kInternalErrorPrefix + engineErrorDescription(error),
                         paymentResponse, isPayment));
  }
}

std::shared_ptr<ChallengeStatusReceiver> MobileSDKInternal::makeChallengeReceiver(
    bool isPayment, const json& paymentRequest, const json& paymentResponse, const json& initRequest,
    const std::shared_ptr<TransactionProps>& props, const OutputCallback& callback) {
  // Taken from the payment reply, not from the first answer, because the last call has to refer to
  // the payment transaction. The closures below own copies of what they need and hold the object
  // only weakly: the transaction holds the receiver and the object holds the transaction, so a
  // strong pointer would close a cycle.
  std::optional<json> paymentTransactionId = transactionIdValue(paymentResponse);
  std::weak_ptr<MobileSDKInternal> weakSelf = weak_from_this();
  return std::make_shared<InternalChallengeStatusReceiver>(
      [weakSelf, isPayment, paymentRequest, paymentTransactionId, callback, paymentResponse, initRequest,
       props](const CompletionEvent&) {
        // The final request is built on the main queue, where the process-wide settings are written.
        platform::MainQueue::shared().post([=] {
          if (auto self = weakSelf.lock()) {
            self->onChallengeCompleted(isPayment, paymentRequest, paymentTransactionId, callback, paymentResponse,
                                       initRequest, props);
          }
        });
      },
      [callback, isPayment, paymentResponse] {
        // Cancelling passes its own public result, while the other outcomes below take the default
        // error. These closures call back directly on the engine's thread, without the move to the
        // main queue.
        callback(answerError(flowcodes::kCancelled, ErrorTexts::userCancelled, paymentResponse, isPayment,
                             PublicResult::cancelled));
      },
      [callback, isPayment, paymentResponse] {
        callback(answerError(flowcodes::kTimedOut, ErrorTexts::timedOut, paymentResponse, isPayment));
      },
      [callback, isPayment, paymentResponse](const ProtocolErrorEvent& event) {
        // Code and text stay absent when the event has no message. A code such as "203" becomes
        // 203, while one with letters or outside the 64-bit range is left absent and its text is
        // kept.
        std::optional<std::int64_t> code;
        std::optional<std::string> description;
        if (event.errorMessage) {
          code = flow::parseDecimalInt64(event.errorMessage->errorCode);
          description = event.errorMessage->errorDescription;
        }
        callback(answerError(code, description, paymentResponse, isPayment));
      },
      [callback, isPayment, paymentResponse](const RuntimeErrorEvent& event) {
        callback(answerError(flow::parseDecimalInt64(event.errorCode), event.errorMessage, paymentResponse, isPayment));
      });

}

void MobileSDKInternal::onChallengeCompleted(bool isPayment, const json& paymentRequest,
                                             const std::optional<json>& paymentTransactionId,
                                             const OutputCallback& callback, const json& paymentResponse,
                                             const json& initRequest, const std::shared_ptr<TransactionProps>& props) {
  // The content of the completion event is not used; the gateway is asked for the outcome instead.
  // A payment calls clientPayment again with a body mapped from the payment request, and an
  // authentication calls verify3d with one mapped from the first request.
  json body;
  GatewayOperation operation;
  if (isPayment) {
    body = ClientPaymentInputToCompletePaymentInputMapper().map(paymentRequest);
    operation = GatewayOperation::clientPayment;
  } else {
    body = InitPaymentInputToVerify3dInputMapper().map(initRequest);
    operation = GatewayOperation::verify3d;
  }
  // Written after the mapping, so it replaces any identifier of the first transaction that the
  // mapped body brought along.
  if (paymentTransactionId) body["relatedTransactionId"] = *paymentTransactionId;

  // Reports on the basis of the payment reply, so that the caller still gets its transaction
  // identifier and raw answer when the last call brings nothing usable.
  auto fallback = [callback, paymentResponse, isPayment] {
    callback(answerErrorWithDefaults(flowcodes::kInternal, ErrorTexts::internalError, paymentResponse, isPayment));
  };
  bool sent = flow::postToGateway(operation, body, [callback, props, isPayment, fallback](GatewayAnswer reply) {
    if (!reply.object || reply.failed) {
      fallback();
      return;
    }
    // Additions are made for an authentication only. There the key is present in any case, with
    // null when the first answer held no token.
    std::optional<json> additions;
    if (!isPayment) additions = json{{"ccTempToken", props->ccTempToken ? json(*props->ccTempToken) : json(nullptr)}};
    callback(ClientPaymentResultToGenericOutput(additions, isPayment).map(*reply.object));
  });
  // The handler above will not run in this case, so the fallback is called from here.
  if (!sent) fallback();
}

// ---- Checkout support -------------------------------------------------------------------------------------------

std::shared_ptr<PLCreatePaymentOutput> MobileSDKInternal::makeCreatePaymentOutput(const json& answer) {
  ResultInfo info = extractResultInfo(answer, false);
  OutputFields fields;
  fields.result = publicResultOf(info.result);
  fields.transactionId = flow::textAt(answer, "transactionId");
  fields.errorCode = info.code;
  fields.errorDescription = info.reason;
  fields.rawResult = answer;
  // The static cast is valid because makeFlowOutput builds a PLCreatePaymentOutput whenever its
  // flag is true.
  return std::static_pointer_cast<PLCreatePaymentOutput>(makeFlowOutput(fields, true));
}

// No answer at all gives false. Given an answer, only a status text equal to errorStatusValue
// does.
bool MobileSDKInternal::isDeletedAnswer(const std::optional<json>& answer) {
  if (!answer) return false;
  return flow::textAt(*answer, "status") != std::optional<std::string>(errorStatusValue);
}

namespace {

// Shared by both list calls, with the reader of the particular list passed in. It calls back once,
// with either a list or a failure: the answer must be approved first and readable second. Failures
// found after an answer arrived carry that answer, so the caller can inspect it.
template <class List>
void handleListAnswer(const std::optional<json>& answer, methodlists::Reading<List> (*read)(const json&),
                      const std::function<void(std::optional<List>, std::optional<PLFailure>)>& callback) {
  if (!answer) {
    callback(std::nullopt, PLFailure::internal(flowcodes::kInternal, ErrorTexts::internalError));
    return;
  }
  ResultInfo info = extractResultInfo(*answer, true);
  if (info.result != InternalResult::approved) {
    callback(std::nullopt, PLFailure::internal(info.code.value_or(flowcodes::kInternal),
                                               info.reason.value_or(ErrorTexts::internalError), answer));
    return;
  }
  auto reading = read(*answer);
  if (!reading.list) {
    callback(std::nullopt, PLFailure::internal(flowcodes::kInternal, ErrorTexts::internalError, answer));
    return;
  }
  callback(std::move(reading.list), std::nullopt);
}

}  // namespace

void MobileSDKInternal::handleUserUPOsResponse(
    const std::optional<json>& answer,
    const std::function<void(std::optional<PLUPOsOutput>, std::optional<PLFailure>)>& callback) {
  handleListAnswer(answer, &methodlists::readSavedMethods, callback);
}

void MobileSDKInternal::handleMerchantPaymentMethodsResponse(
    const std::optional<json>& answer,
    const std::function<void(std::optional<PLAPMsOutput>, std::optional<PLFailure>)>& callback) {
  handleListAnswer(answer, &methodlists::readOfferedMethods, callback);
}

void MobileSDKInternal::getUserUPOs(
    const PLUPOsInput& input, std::function<void(std::optional<PLUPOsOutput>, std::optional<PLFailure>)> callback) {
  // The error flag of the reply is not consulted: the status inside the answer decides, and a
  // missing answer becomes an internal error. An unsent request takes the same path at once, so
  // the callback may run before this method returns.
  bool sent = flow::postToGateway(GatewayOperation::clientGetUserUPOs, toDictionary(input).value_or(json::object()),
                                  [callback](GatewayAnswer reply) { handleUserUPOsResponse(reply.object, callback); });
  if (!sent) handleUserUPOsResponse(std::nullopt, callback);
}

void MobileSDKInternal::getMerchantPaymentMethods(
    const PLAPMsInput& input, std::function<void(std::optional<PLAPMsOutput>, std::optional<PLFailure>)> callback) {
  bool sent = flow::postToGateway(
      GatewayOperation::getMerchantPaymentMethods, toDictionary(input).value_or(json::object()),
      [callback](GatewayAnswer reply) { handleMerchantPaymentMethodsResponse(reply.object, callback); });
  if (!sent) handleMerchantPaymentMethodsResponse(std::nullopt, callback);
}

void MobileSDKInternal::clientPayment(const PLUPOCreatePaymentInput& input,
                                      std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> callback) {
  // Converts the typed input and leaves the posting to the overload that takes JSON, as deleteUPO
  // does.
  clientPayment(toDictionary(input).value_or(json::object()), std::move(callback));
}

void MobileSDKInternal::deleteUPO(const PLUPODeleteInput& input, std::function<void(bool)> callback) {
  deleteUPO(toDictionary(input).value_or(json::object()), std::move(callback));
}

void MobileSDKInternal::getPaymentStatus(const std::string& sessionToken,
                                         std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> callback) {
  // A null output means that no answer object came back or nothing was sent. An answer that
  // reports an error still becomes an output, with its code and reason.
  bool sent = flow::postToGateway(GatewayOperation::getPaymentStatus, json{{"sessionToken", sessionToken}},
                                  [callback](GatewayAnswer reply) {
                                    callback(reply.object ? makeCreatePaymentOutput(*reply.object) : nullptr);
                                  });
  if (!sent) callback(nullptr);
}

void MobileSDKInternal::clientPayment(const json& parameters,
                                      std::function<void(std::shared_ptr<PLCreatePaymentOutput>)> callback) {
  // Separate from the card flow although it posts to the same operation: the reply is read
  // directly, without nextStep, a challenge or cleanup.
  bool sent = flow::postToGateway(GatewayOperation::clientPayment, parameters.is_object() ? parameters : json::object(),
                                  [callback](GatewayAnswer reply) {
                                    callback(reply.object ? makeCreatePaymentOutput(*reply.object) : nullptr);
                                  });
  if (!sent) callback(nullptr);
}

void MobileSDKInternal::deleteUPO(const json& parameters, std::function<void(bool)> callback) {
  // An answer object is judged by its status alone; a reply without one and a request that was not
  // sent both give false.
  bool sent = flow::postToGateway(GatewayOperation::clientDeleteUPO, parameters.is_object() ? parameters : json::object(),
                                  [callback](GatewayAnswer reply) { callback(isDeletedAnswer(reply.object)); });
  if (!sent) callback(false);
}

}  // namespace pelora
