// The card field's edit handlers fed random edits, as a person (or a keyboard, or the clipboard) would make them:
// typing and pasting any text, deleting, moving the caret and selecting, switching boxes and leaving the field. The
// boxes keep their own rules whatever comes: the caret stays in the text, and number, expiry and CVV stay short.
// Input: a list of edits, each one byte of kind then its operands.
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/ExpiryDateTextField.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Utf8.h"

namespace {

// Reads the input front to back; past its end every read gives zeros.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text() {
    // The length byte is read first: the room left is counted after it.
    const std::size_t wanted = byte() % 24;
    const std::size_t n = std::min(wanted, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  using platform::UIDriver;
  static const auto field = PeloraCreditCardField::create(nullptr);
  for (const auto& box : field->fields()) box->textField()->setText("");
  const std::shared_ptr<LabeledTextField> boxes[] = {field->holderNameField(), field->numberField(),
                                                     field->expiryField(), field->cvvField()};
  Reader in(data, size);
  std::shared_ptr<LabeledTextField> box = boxes[1];
  for (int edits = 0; !in.done() && edits < 64; ++edits) {
    const auto& text = box->textField();
    switch (in.byte() % 7) {
      case 0:
        UIDriver::typeText(text, in.text());
        break;
      case 1:
        UIDriver::paste(text, in.text());
        break;
      case 2:
        UIDriver::backspace(text, in.byte() % 8);
        break;
      case 3:
        UIDriver::setCaret(text, in.byte());
        break;
      case 4: {
        const std::size_t length = platform::utf8::length(text->text());
        const std::size_t from = length ? in.byte() % (length + 1) : 0;
        text->setSelectedRange({from, length ? in.byte() % (length - from + 1) : 0});
        break;
      }
      case 5:
        box = boxes[in.byte() % 4];
        break;
      default:
        UIDriver::endEditing();
        break;
    }
    platform::MainQueue::shared().runUntilIdle();
    for (const auto& b : boxes) {
      const auto& t = b->textField();
      if (t->caretPosition() > platform::utf8::length(t->text())) std::abort();
    }
    // Number: 20 digits in groups of four; expiry "MM/YY"; CVV: 4 digits at most.
    const std::pair<std::shared_ptr<LabeledTextField>, std::size_t> limits[] = {
        {field->numberField(), 24}, {field->expiryField(), 5}, {field->cvvField(), 4}};
    for (const auto& [limited, most] : limits) {
      const std::string shown(limited->textField()->text());
      if (platform::utf8::length(shown) > most) {
        std::fprintf(stderr, "box holds \"%s\" (%zu characters)\n", shown.c_str(), platform::utf8::length(shown));
        std::abort();
      }
    }
  }
  UIDriver::endEditing();
  platform::MainQueue::shared().runUntilIdle();
  return 0;
}
