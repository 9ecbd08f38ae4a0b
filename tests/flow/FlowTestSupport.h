// Shared pieces of the flow's unit tests: a scripted gateway behind the flow's sender, and payment inputs.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/flow/GatewayCalls.h"
#include "PeloraLinquoSDK/jose/SecretJson.h"
#include "PeloraLinquoSDK/records/PLInput.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora::testing {

using nlohmann::json;
using flow::GatewayOperation;

// Answers each operation from its queue of scripted replies (on the main queue, like the gateway client) and keeps
// every body it was given. An operation without a scripted reply gets no answer until the test gives one.
class FakeGateway {
 public:
  struct Reply {
    std::optional<json> object;
    bool failed = false;
  };
  struct Call {
    GatewayOperation operation;
    json body;
  };

  FakeGateway() {
    flow::setGatewayPosterForTesting([this](GatewayOperation operation, const json& body,
                                            std::function<void(flow::GatewayAnswer)> completion) {
      if (refuseSerialisation) return false;
      // As the gateway would receive it: card data stands in the kit's trees as slot placeholders.
      calls.push_back({operation, json::parse(textView(dumpSecret(body)))});
      auto& queue = replies[operation];
      if (queue.empty()) {
        pending.push_back(std::move(completion));
        return true;
      }
      Reply reply = queue.front();
      queue.pop_front();
      platform::MainQueue::shared().post([completion, reply] { completion({reply.object, reply.failed}); });
      return true;
    });
  }
  ~FakeGateway() { flow::setGatewayPosterForTesting(nullptr); }

  void script(GatewayOperation operation, json answer) { replies[operation].push_back({std::move(answer), false}); }
  void scriptFailure(GatewayOperation operation) { replies[operation].push_back({std::nullopt, true}); }

  std::vector<json> bodies(GatewayOperation operation) const {
    std::vector<json> found;
    for (const auto& call : calls) {
      if (call.operation == operation) found.push_back(call.body);
    }
    return found;
  }

  std::vector<Call> calls;
  std::map<GatewayOperation, std::deque<Reply>> replies;
  std::vector<std::function<void(flow::GatewayAnswer)>> pending;
  bool refuseSerialisation = false;
};

inline void drainMain() { platform::MainQueue::shared().runUntilIdle(); }

inline PLInput makeInput(std::string sessionToken = "S1", std::int64_t timeout = 5, std::int64_t requestTimeout = 30) {
  PLCardDetails card("4000027891380961", "John Smith", "217", "12", "2030", std::nullopt);
  PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
  return PLInput(std::move(sessionToken), "M1", "merchant.apple", "S1-site", "EUR", "10.50", option, std::string("U1"),
                 std::nullopt, std::string("R1"), std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt,
                 std::nullopt, timeout, requestTimeout);
}

// The first answer of the gateway with the card's 3-D Secure object.
inline json initAnswer(json threeD, json transactionId = "T0") {
  json answer = {{"status", "SUCCESS"},
                 {"paymentOption", {{"card", {{"ccTempToken", "tok"}, {"threeD", std::move(threeD)}}}}}};
  if (!transactionId.is_null()) answer["transactionId"] = std::move(transactionId);
  return answer;
}

}  // namespace pelora::testing
