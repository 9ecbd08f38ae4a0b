// The EMV UI customization the payment flow builds and the challenge screens apply. Shared by reference between the
// service, the transaction and the screens; nobody changes it once the flow has built it.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/challenge-ui/ButtonCustomization.h"
#include "PeloraLinquoSDK/challenge-ui/LabelCustomization.h"
#include "PeloraLinquoSDK/challenge-ui/TextBoxCustomization.h"
#include "PeloraLinquoSDK/challenge-ui/ToolbarCustomization.h"

namespace pelora {

enum class ButtonType { submit, continue_, next, cancel, resend };

// "SUBMIT", "CONTINUE", "NEXT", "CANCEL", "RESEND".
PELORA_EXPORT const char* buttonTypeKey(ButtonType type);

class PELORA_EXPORT UiCustomization {
 public:
  // Raised when a screen asks for a customization that is absent.
  class UiCustomizationError : public std::exception {
   public:
    enum class Kind { doesNotExist };
    Kind kind = Kind::doesNotExist;
    const char* what() const noexcept override { return "UiCustomizationError.doesNotExist"; }
    bool operator==(const UiCustomizationError&) const { return true; }
  };

  void setButtonCustomization(std::shared_ptr<ButtonCustomization> customization, ButtonType type);
  void setButtonCustomization(std::shared_ptr<ButtonCustomization> customization, const std::string& key);
  // The stored customization, or nullptr.
  std::shared_ptr<ButtonCustomization> buttonCustomization(ButtonType type) const;
  std::shared_ptr<ButtonCustomization> buttonCustomization(const std::string& key) const;
  // Throws UiCustomizationError when absent.
  std::shared_ptr<TextBoxCustomization> requireTextBoxCustomization() const;

  std::map<std::string, std::shared_ptr<ButtonCustomization>> buttonCustomizations;
  std::shared_ptr<ToolbarCustomization> toolbarCustomization;
  std::shared_ptr<LabelCustomization> labelCustomization;
  std::shared_ptr<TextBoxCustomization> textBoxCustomization;
};

}  // namespace pelora
