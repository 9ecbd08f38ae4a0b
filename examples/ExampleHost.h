// What every example host does the same way: the kit pointed at the in-process sandbox and set up with the example's
// look, a payment input for a sandbox card, and a result's name for printing.
#pragma once

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "sandbox/Sandbox.h"

namespace pelora::example {

// The kit's public settings (gateway host, extra TLS trust anchor, directory-server roots) for the sandbox, then
// set-up with the example's toolbar, labels and text boxes.
inline void setUpKitForSandbox(const sandbox::SandboxSettings& s) {
  PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, s.gatewayUrl);
  PeloraLinquo::setExtraTrustAnchorsFile(s.trustAnchorPemPath);
  for (const auto& ds : s.directoryServers)
    PeloraLinquo::addDirectoryServerRootCertificatesFile(ds.id, ds.rootCertificatePemPath);
  auto font = platform::Font::system(17);
  PeloraLinquo::setup(
      PeloraLinquo::Environment::integration,
      std::make_shared<PeloraUICustomization>(
          std::nullopt,
          std::make_shared<PeloraToolbarCustomization>("Pelora example", font, platform::Color::white(),
                                                       platform::Color::fromRGBA255(0x40, 0xC1, 0xAC)),
          std::make_shared<PeloraLabelCustomization>(font, platform::Color::black(), platform::Font::boldSystem(17),
                                                     platform::Color::black()),
          std::make_shared<PeloraTextBoxCustomization>(platform::Color::white(), font, platform::Color::black(),
                                                       platform::Color::gray(), 4, 1)));
}

// A 12.34 EUR payment with a sandbox card; `kind` and `serial` make its session and request identifiers unique.
inline PLInput paymentInput(const std::string& cardNumber, const std::string& kind, int serial) {
  PLCardDetails card(cardNumber, std::string("Sandbox Tester"), std::string("123"), std::string("12"),
                     std::string("2030"), std::nullopt);
  PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
  return PLInput("example-" + kind + "-session-" + std::to_string(serial), "sandbox-merchant",
                 "merchant.com.pelora.example", "sandbox-site", "EUR", "12.34", option, std::string("example-user"),
                 std::nullopt, "example-" + kind + "-request-" + std::to_string(serial), std::nullopt, nullptr, nullptr,
                 std::nullopt, std::nullopt, std::nullopt, /*timeout minutes*/ 5, /*requestTimeout seconds*/ 30);
}

// The in-process sandbox, or nullptr (with the reason on stderr) when it cannot start.
inline std::unique_ptr<sandbox::Sandbox> startSandbox() {
  try {
    return sandbox::Sandbox::start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The sandbox did not start: %s\n", e.what());
    return nullptr;
  }
}

// A checkout session for 12.34 EUR: the card holder's name is known, the person chooses the rest on the screen.
inline PLInput checkoutInput(const std::string& kind) {
  PLCardDetails holderOnly(std::nullopt, std::string("Sandbox Tester"), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt);
  PLPaymentOption option(std::nullopt, std::nullopt, holderOnly, std::nullopt, std::nullopt);
  return PLInput("example-" + kind + "-session", "sandbox-merchant", "merchant.com.pelora.example", "sandbox-site",
                 "EUR", "12.34", option, "example-" + kind + "-session", std::nullopt, "example-" + kind + "-request",
                 std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt, 5, 30);
}

inline const char* resultName(PLOutput::PLOutputResult r) {
  switch (r) {
    case PLOutput::PLOutputResult::approved: return "APPROVED";
    case PLOutput::PLOutputResult::declined: return "DECLINED";
    case PLOutput::PLOutputResult::cancelled: return "CANCELLED";
    default: return "ERROR";
  }
}

}  // namespace pelora::example
