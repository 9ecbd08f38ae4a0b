// The example host: starts the loopback sandbox in-process, points the kit at it and runs payments with the sandbox's
// test cards and one checkout with a scripted person (CheckoutDemo.cpp), printing each result. Run it with
// scripts/run-example.sh.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChallengeScreensDemo.h"
#include "ExampleHost.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/dispatch/Dispatch.h"
#include "CheckoutDemo.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"

using namespace pelora;
using pelora::sandbox::CardPath;

namespace {

// This host shows no screens of its own; the payments below need none.
class HeadlessOwner : public PLUIOwner {
 public:
  std::shared_ptr<platform::ViewController> getPLUIOwnerViewController() const override { return nullptr; }
};

std::string maskedCard(const std::string& number) {
  return number.substr(0, 4) + " **** **** " + number.substr(number.size() - 4);
}

// Runs the main queue until `done` or a minute has passed.
bool waitFor(const bool& done) {
  return platform::MainQueue::shared().runUntil([&] { return done; }, std::chrono::seconds(60));
}

}  // namespace

int main() {
  auto box = example::startSandbox();
  if (!box) return 1;
  const auto& s = box->settings();
  std::printf("PeloraLinquoSDK %s against the loopback sandbox\n%s\n", PeloraLinquo::sdkVersion().c_str(),
              s.describe().c_str());

  // The kit's public settings (gateway host, extra TLS trust anchor, directory-server roots) and its look.
  example::setUpKitForSandbox(s);
  HeadlessOwner owner;
  int serial = 0;
  bool failed = false;

  // Tokenization.
  {
    std::string card = sandbox::cardFor(CardPath::approved);
    bool done = false;
    PeloraLinquo::tokenize(example::paymentInput(card, "payment", ++serial),
                           [&](std::optional<std::string> token, std::optional<PLFailure> failure) {
                             if (token) {
                               // A card token is as good as the card to the gateway: show only its start.
                               std::printf("tokenize      %s -> token %.10s... (%zu characters)\n",
                                           maskedCard(card).c_str(), token->c_str(), token->size());
                             } else {
                               std::printf("tokenize      %s -> failure %lld %s\n", maskedCard(card).c_str(),
                                           failure ? static_cast<long long>(failure->code()) : 0LL,
                                           failure ? failure->description().c_str() : "");
                               failed = true;
                             }
                             done = true;
                           });
    if (!waitFor(done)) failed = true;
  }

  // Payments: each one tokenizes the card first, then pays.
  struct Run {
    CardPath path;
    PLOutput::PLOutputResult expected;
    const char* what;
  } runs[] = {
      {CardPath::approved, PLOutput::PLOutputResult::approved, "no 3-D Secure"},
      {CardPath::declined, PLOutput::PLOutputResult::declined, "no 3-D Secure"},
      {CardPath::gatewayError, PLOutput::PLOutputResult::error, "gateway error"},
      {CardPath::frictionless, PLOutput::PLOutputResult::approved, "3-D Secure 2 frictionless, EC DS"},
      {CardPath::frictionlessRsa, PLOutput::PLOutputResult::approved, "3-D Secure 2 frictionless, RSA DS"},
      {CardPath::frictionlessDeclined, PLOutput::PLOutputResult::declined, "3-D Secure 2 frictionless"},
  };
  for (const auto& run : runs) {
    std::string card = sandbox::cardFor(run.path);
    bool done = false;
    std::shared_ptr<PLCreatePaymentOutput> output;
    PeloraLinquo::createPayment(owner, example::paymentInput(card, "payment", ++serial), nlohmann::json::object(), false,
                                [&](std::shared_ptr<PLCreatePaymentOutput> o) {
                                  output = std::move(o);
                                  done = true;
                                });
    if (!waitFor(done) || !output) {
      std::printf("createPayment %s -> no result\n", maskedCard(card).c_str());
      failed = true;
      continue;
    }
    std::printf("createPayment %s (%s) -> %s", maskedCard(card).c_str(), run.what, example::resultName(output->result()));
    if (output->transactionId()) std::printf(", transaction %s", output->transactionId()->c_str());
    if (output->isLiabilityOnIssuer()) std::printf(", liability on issuer %s", *output->isLiabilityOnIssuer() ? "yes" : "no");
    if (output->errorCode()) std::printf(", error %lld", static_cast<long long>(*output->errorCode()));
    if (output->errorDescription()) std::printf(" \"%s\"", output->errorDescription()->c_str());
    if (output->result() != run.expected) {
      std::printf("   <- expected %s", example::resultName(run.expected));
      failed = true;
    }
    std::printf("\n");
  }

  // Challenged payments on the kit's own screens, answered by a scripted person.
  if (!runChallengeScreensDemo()) failed = true;

  // The checkout screen, with a scripted person paying by new card.
  if (!example::runCheckoutDemo(sandbox::cardFor(CardPath::approved))) failed = true;

  for (const auto& check : box->deviceDataChecks())
    if (!check.ok()) {
      std::printf("directory server %s refused the device data: %s\n", check.directoryServerId.c_str(),
                  check.problems.front().c_str());
      failed = true;
    }
  std::printf("%s\n", failed ? "Some results were not as expected." : "All results as expected.");
  return failed ? 1 : 0;
}
