/*
 * Keeps button styles under text keys and hands them out again. The ButtonType overloads go
 * through buttonTypeKey to the text overloads, so both forms share one entry: a style set for
 * ButtonType::next is also found under "NEXT". A missing button style gives nullptr, whereas a
 * missing text box style throws.
 */
#include "PeloraLinquoSDK/challenge-ui/UiCustomization.h"

namespace pelora {

const char* buttonTypeKey(ButtonType type) {
  switch (type) {
    case ButtonType::submit: return "SUBMIT";
    case ButtonType::continue_: return "CONTINUE";
    case ButtonType::next: return "NEXT";
    case ButtonType::cancel: return "CANCEL";
    case ButtonType::resend: return "RESEND";
  }
  return "";
}

void UiCustomization::setButtonCustomization(std::shared_ptr<ButtonCustomization> customization, ButtonType type) {
  setButtonCustomization(std::move(customization), std::string(buttonTypeKey(type)));
}

void UiCustomization::setButtonCustomization(std::shared_ptr<ButtonCustomization> customization,
                                             const std::string& key) {
  // A second call with the same key replaces the first. Storing nullptr makes the lookup answer as
  // if nothing had been set.
  buttonCustomizations[key] = std::move(customization);
}

std::shared_ptr<ButtonCustomization> UiCustomization::buttonCustomization(ButtonType type) const {
  return buttonCustomization(std::string(buttonTypeKey(type)));
}

std::shared_ptr<ButtonCustomization> UiCustomization::buttonCustomization(const std::string& key) const {
  auto it = buttonCustomizations.find(key);
  return it == buttonCustomizations.end() ? nullptr : it->second;
}

std::shared_ptr<TextBoxCustomization> UiCustomization::requireTextBoxCustomization() const {
  if (!textBoxCustomization) throw UiCustomizationError{};
  return textBoxCustomization;
}

}  // namespace pelora
