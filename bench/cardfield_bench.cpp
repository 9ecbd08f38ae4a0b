// One keystroke in the card field's number box: the box's delegate check and formatting, the deferred change report,
// the field's brand detection and error routing, and the host's notification. Goal: at most 5 microseconds.
#include <benchmark/benchmark.h>

#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "platform/dispatch/Dispatch.h"

namespace pelora {
namespace {

// Types the last digit of `before` + digit, from `before` with the caret at its end.
void keystroke(benchmark::State& state, const std::string& before, const std::string& digit) {
  auto field = PeloraCreditCardField::create(nullptr);
  int notified = 0;
  field->onInputUpdated = [&](bool) { ++notified; };
  field->onInputValidated = [&](const std::optional<std::vector<InputError>>&) {};
  auto box = field->numberField()->textField();
  box->becomeFirstResponder();
  auto& queue = platform::MainQueue::shared();
  for (auto _ : state) {
    box->setText(before);  // a plain assignment, no report
    box->insertText(digit);
    queue.runUntilIdle();
  }
  if (notified != static_cast<int>(state.iterations())) state.SkipWithError("a keystroke was not reported");
  box->resignFirstResponder();
}

void BM_NumberKeystroke_FifthDigit(benchmark::State& state) { keystroke(state, "4111", "1"); }
void BM_NumberKeystroke_CompletesAVisa(benchmark::State& state) { keystroke(state, "4111 1111 1111 111", "1"); }
void BM_NumberKeystroke_NineteenthDigit(benchmark::State& state) { keystroke(state, "4000 0000 0000 0000 00", "6"); }

BENCHMARK(BM_NumberKeystroke_FifthDigit);
BENCHMARK(BM_NumberKeystroke_CompletesAVisa);
BENCHMARK(BM_NumberKeystroke_NineteenthDigit);

}  // namespace
}  // namespace pelora
