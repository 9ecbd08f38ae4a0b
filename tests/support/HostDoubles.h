// What the host application hands the kit and hears back in the end-to-end tests: its UI customization, a card
// payment input, its result callback, and a log of the gateway's answers as the kit received them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/flow/GatewayCalls.h"
#include "PeloraLinquoSDK/records/PLInput.h"
#include "PeloraLinquoSDK/records/PLOutput.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora::testsupport {

// The host's own look (its toolbar's title and colours); the challenge screens keep the engine's whatever it says.
inline std::shared_ptr<PeloraUICustomization> hostCustomization(const std::string& title = "Pay",
                                                                 platform::Color text = platform::Color::black(),
                                                                 platform::Color background = platform::Color::white()) {
  auto font = platform::Font::system(17);
  return std::make_shared<PeloraUICustomization>(
      std::nullopt, std::make_shared<PeloraToolbarCustomization>(title, font, text, background),
      std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), font, platform::Color::black()),
      std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                   platform::Color::gray(), 4, 1));
}

// A checkout of 12.34 EUR for the sandbox's merchant in `session`, the holder's name filled in beforehand; the user
// token is the session's, so the sandbox's saved methods for it come along.
inline PLInput sandboxCheckoutInput(const std::string& session, const std::string& holder) {
  PLCardDetails card(std::nullopt, holder, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
  return PLInput(session, "sandbox-merchant", "merchant.com.pelora.example", "sandbox-site", "EUR", "12.34", option,
                 session, "client-" + session, "req-" + session, std::nullopt, nullptr, nullptr, std::nullopt,
                 std::nullopt, std::nullopt, 5, 30);
}

// A payment of 10.00 EUR with the card `number` in `session`; a challenge time-out of 5 minutes, the least the
// engine accepts.
inline PLInput cardPaymentInput(const std::string& number, const std::string& session) {
  PLCardDetails card(number, "John Smith", "217", "12", "2030", std::nullopt);
  PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
  return PLInput(session, "m-1", "merchant.apple", "ms-1", "EUR", "10.00", option, std::string("user-1"), std::nullopt,
                 std::string("req-1"), std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt, 5, 30);
}

// What the host's callback saw. The engine reports some outcomes from its ACS queue, so this is shared.
struct HostCallback {
  std::atomic<int> calls{0};
  std::atomic<bool> onMainThread{true};
  std::mutex mutex;
  std::shared_ptr<PLOutput> output;

  template <class Output>
  std::function<void(std::shared_ptr<Output>)> make() {
    return [this](std::shared_ptr<Output> o) {
      if (!platform::isMainThread()) onMainThread = false;
      {
        std::lock_guard lock(mutex);
        output = o;
      }
      ++calls;
    };
  }
  std::shared_ptr<PLOutput> result() {
    std::lock_guard lock(mutex);
    return output;
  }
};

// Every gateway answer the kit received, by operation, while the real transport does the work.
struct AnswerLog {
  std::mutex mutex;
  std::map<flow::GatewayOperation, std::vector<nlohmann::json>> answers;

  void install() {
    flow::setGatewayPosterForTesting([this](flow::GatewayOperation operation, const nlohmann::json& body,
                                            std::function<void(flow::GatewayAnswer)> completion) {
      return flow::postWithGatewayClient(operation, body, [this, operation, completion](flow::GatewayAnswer a) {
        {
          std::lock_guard lock(mutex);
          answers[operation].push_back(a.object.value_or(nlohmann::json()));
        }
        completion(a);
      });
    });
  }
  // The answer number `index` (from 0) to `operation`; null when there is none.
  nlohmann::json at(flow::GatewayOperation operation, std::size_t index = 0) {
    std::lock_guard lock(mutex);
    auto& list = answers[operation];
    return index < list.size() ? list[index] : nlohmann::json();
  }
};

}  // namespace pelora::testsupport
