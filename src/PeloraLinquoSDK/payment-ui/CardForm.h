// The card form: the four boxes (holder name, card number, expiry, CVV) that both the public card field and the
// checkout's new-card row show. It makes and lays them out, reads them into a card input, fills them from one, and
// shows the errors under their boxes and the detected brand's logo and CVV length.
//
// Holds card data in its boxes: nothing here logs. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/records/InputError.h"

namespace pelora {

namespace platform {
class View;
}
class CreditCardTextField;
class ExpiryDateTextField;
class LabeledTextField;

class CardForm {
 public:
  // The boxes, in the order of fields().
  enum class Box { holderName, number, expiry, cvv };
  // Gives a freshly made box its look and returns it.
  using Styler = std::function<std::shared_ptr<LabeledTextField>(std::shared_ptr<LabeledTextField>)>;

  explicit CardForm(const Styler& style);

  const std::shared_ptr<LabeledTextField>& holderNameField() const { return holderNameField_; }
  const std::shared_ptr<CreditCardTextField>& numberField() const { return numberField_; }
  const std::shared_ptr<ExpiryDateTextField>& expiryField() const { return expiryField_; }
  const std::shared_ptr<LabeledTextField>& cvvField() const { return cvvField_; }
  // Holder name, number, expiry, CVV.
  const std::vector<std::shared_ptr<LabeledTextField>>& fields() const { return fields_; }
  // What to stack, top to bottom: the holder name, the number, then expiry and CVV side by side.
  std::vector<std::shared_ptr<platform::View>> rows() const;

  // Called after every change a box reports (see LabeledTextField::onInputUpdated), with the box.
  void setOnBoxUpdated(std::function<void(Box box, bool hasFocus)> onBoxUpdated);
  // The empty and the invalid error of a box.
  static std::pair<InputError, InputError> errorsOf(Box box);

  // Copies the boxes' texts into `input` (the number as its digits only); the rest of `input` is left as it is.
  void read(CreditCardInput& input) const;
  // Shows `input` (every box empty when null): a box whose text already says what the input holds keeps its text
  // and caret, the others get the input's text; then the errors, the brand's logo and CVV length.
  void show(const CreditCardInput* input);
  // Each error under its box (the kit's message for it); the other boxes' lines are cleared.
  void showErrors(const std::optional<std::vector<InputError>>& errors);
  // The brand's logo in the number box and the CVV box's limit and placeholder (3 digits unless the brand says 4).
  void showBrand(const CreditCardInput::ParsedInfo& parsedInfo);
  void clearCvv();
  // Empties the number, expiry and CVV boxes and drops the logo; the holder name stays.
  void clearCardData();

 private:
  std::shared_ptr<LabeledTextField> holderNameField_;
  std::shared_ptr<CreditCardTextField> numberField_;
  std::shared_ptr<ExpiryDateTextField> expiryField_;
  std::shared_ptr<LabeledTextField> cvvField_;
  std::vector<std::shared_ptr<LabeledTextField>> fields_;
  // The logo shown now: the bundle is read only when the brand changes, and this runs on every keystroke.
  std::optional<std::string> shownIcon_;
};

}  // namespace pelora
