// The base view of the kit's embeddable fields: it owns the field's look (a PeloraFieldCustomization), draws its own
// background and border from it, and holds a vertical content stack for the subclass.
//
// Build fields with create(); a field made with its constructor alone has no content yet. Main thread only. Assigning
// a customization re-applies it on the next main-queue turn (nothing happens when the field is gone by then).
#pragma once

#include <memory>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PeloraFieldCustomization.h"
#include "platform/ui/View.h"

namespace pelora {

namespace platform {
class StackView;
}

class PELORA_EXPORT PeloraField : public platform::View {
 public:
  // A built field with `customization` (the default look when null).
  static std::shared_ptr<PeloraField> create(std::shared_ptr<PeloraFieldCustomization> customization = nullptr);

  // White background, black border of width 1, square corners; black 14-point texts, red error texts, and the kit's
  // default colour under a "SECURE CHECKOUT" toolbar. A new object on each call.
  static std::shared_ptr<PeloraFieldCustomization> defaultCustomization();

  explicit PeloraField(std::shared_ptr<PeloraFieldCustomization> customization);

  const std::shared_ptr<PeloraFieldCustomization>& customization() const { return customization_; }
  // Stores the look and re-applies it on the next main-queue turn.
  void setCustomization(std::shared_ptr<PeloraFieldCustomization> customization);

  // The content stack (made on first use).
  const std::shared_ptr<platform::StackView>& stackView();

  // Applies the customization's frame values (background, border colour and width, corner radius) to the field.
  virtual void applyCustomization();

 protected:
  // The common set-up: interaction on, the stack pinned with insets of 10, the look applied once.
  virtual void setUp();

 private:
  std::shared_ptr<PeloraFieldCustomization> customization_;
  std::shared_ptr<platform::StackView> stackView_;
};

}  // namespace pelora
