// Kit CPU of the checkout screen against the sandbox (in its own process): opening it until its rows are shown, and
// whole checkout payments by a new card and by a saved card, from PeloraLinquo::checkout to the host's result, with
// a person played by the UI driver. "Time" is wall-clock time; the reported CPU is every thread of this process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardTableViewCell.h"
#include "bench/BenchSandbox.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"

namespace {

using namespace pelora;
using platform::UIDriver;
using namespace std::chrono_literals;

bool runUntil(const std::function<bool()>& done) { return platform::MainQueue::shared().runUntil(done, 30000ms); }

PLInput checkoutInput(const std::string& session) {
  PLCardDetails holder(std::nullopt, std::string("Bench User"), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  PLPaymentOption option(std::nullopt, std::nullopt, holder, std::nullopt, std::nullopt);
  // The user token is the session's text: the sandbox keeps saved cards per session when the request names no user.
  return PLInput(session, "m-1", "merchant.bench", "ms-1", "EUR", "12.34", option, session,
                 std::string("client-" + session), std::string("req-" + session), std::nullopt, nullptr, nullptr,
                 std::nullopt, std::nullopt, std::nullopt, 5, 30);
}

// One checkout on the host's screen, shown until the rows are loaded.
struct Checkout {
  std::shared_ptr<platform::ViewController> host;
  std::shared_ptr<CheckoutViewController> screen;
  std::shared_ptr<PLCreatePaymentOutput> output;
  int results = 0;

  bool open(int serial) {
    bench::pointKitAtSandboxProcess();
    host = std::make_shared<platform::ViewController>();
    host->loadViewIfNeeded();
    PeloraLinquo::checkout(PLViewControllerOwner(host), checkoutInput("bench-checkout-" + std::to_string(serial)),
                           nlohmann::json::object(), false, [this](std::shared_ptr<PLCreatePaymentOutput> o) {
                             ++results;
                             output = std::move(o);
                           });
    screen = std::dynamic_pointer_cast<CheckoutViewController>(host->presentedViewController());
    if (!screen) return false;
    runUntil([&] { return (screen->impl().tableViewHandler() && !screen->impl().viewModel()->isLoading()) || results > 0; });
    return results == 0 && screen->impl().tableViewHandler() != nullptr;
  }

  // The row titled `title`, expanded as a tap does.
  template <class Cell>
  std::shared_ptr<Cell> expand(const std::string& title) {
    auto table = screen->impl().tableView();
    auto handler = screen->impl().tableViewHandler();
    for (int s = 0; s < static_cast<int>(handler->sections.size()); ++s) {
      for (int r = 0; r < static_cast<int>(handler->sections[s].items.size()); ++r) {
        const auto& item = handler->sections[s].items[r];
        if (item.title != title) continue;
        if (!item.state->isSelected) {
          UIDriver::tapRow(table, {s, r});
          platform::MainQueue::shared().runUntilIdle();
        }
        table->scrollToRow({s, r});  // only rows on screen have cells
        return std::dynamic_pointer_cast<Cell>(table->cellForRow({s, r}));
      }
    }
    return nullptr;
  }

  bool payAndWait(const std::shared_ptr<platform::Button>& pay) {
    UIDriver::tap(pay);
    runUntil([&] { return results > 0; });
    platform::MainQueue::shared().runUntilIdle();
    return results == 1 && output && output->result() == PLOutput::PLOutputResult::approved;
  }

  void close() {
    if (host && host->presentedViewController()) host->dismiss(false);
    platform::MainQueue::shared().runUntilIdle();
  }
};

bool newCardPayment(int serial) {
  Checkout c;
  if (!c.open(serial)) return false;
  auto card = c.expand<CardTableViewCell>("Card");
  if (!card) return false;
  UIDriver::typeText(card->numberField()->textField(), "4111111111111111");
  UIDriver::typeText(card->expiryField()->textField(), "1230");
  UIDriver::typeText(card->cvvField()->textField(), "123");
  platform::MainQueue::shared().runUntilIdle();
  const bool ok = c.payAndWait(card->payButton());
  c.close();
  return ok;
}

bool savedCardPayment(int serial) {
  Checkout c;
  if (!c.open(serial)) return false;
  auto saved = c.expand<UPOCardTableViewCell>("4****1111");
  if (!saved) return false;
  UIDriver::typeText(saved->cvvField()->textField(), "123");
  platform::MainQueue::shared().runUntilIdle();
  const bool ok = c.payAndWait(saved->payButton());
  c.close();
  return ok;
}

int gSerial = 0;

// Warm-up outside the timing: the first checkout of the process opens connections and builds the trust store.
template <class Pay>
void runPayments(benchmark::State& state, Pay pay) {
  if (!pay(++gSerial)) {
    state.SkipWithError("the warm-up checkout did not end approved");
    return;
  }
  for (auto _ : state) {
    if (!pay(++gSerial)) {
      state.SkipWithError("a checkout did not end approved");
      break;
    }
  }
}

void BM_CheckoutPaymentNewCard(benchmark::State& state) { runPayments(state, newCardPayment); }
BENCHMARK(BM_CheckoutPaymentNewCard)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CheckoutPaymentSavedCard(benchmark::State& state) { runPayments(state, savedCardPayment); }
BENCHMARK(BM_CheckoutPaymentSavedCard)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// From the host's checkout call until the screen shows its rows (both lists fetched); closing it is not timed.
void BM_CheckoutOpen(benchmark::State& state) {
  {
    Checkout warm;
    if (!warm.open(++gSerial)) {
      state.SkipWithError("the checkout did not open");
      return;
    }
    warm.close();
  }
  for (auto _ : state) {
    Checkout c;
    const bool opened = c.open(++gSerial);
    state.PauseTiming();
    c.close();
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError("the checkout did not open");
      break;
    }
  }
}
BENCHMARK(BM_CheckoutOpen)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  pelora::bench::sandboxProcess();  // before any thread exists
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
