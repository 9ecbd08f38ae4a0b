// The card field's look: the checkout look plus the field's own frame, error labels and placeholders. Built only with
// this constructor; buttonCustomizations starts empty.
#pragma once

#include <cstdint>
#include <memory>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"

namespace pelora {

// Extends the checkout look with values for the field's frame and two further shared looks, one
// for error labels and one for placeholders. The constructor passes its first four arguments to
// the base and keeps the other six here. Those six have getters but no setters, so they stay as
// constructed, yet the label and text box objects they point to have setters of their own and may
// still change.
class PELORA_EXPORT PeloraFieldCustomization : public PeloraUICustomization {
 public:
  // Neighbouring arguments of one type can be swapped without a compile error: background and
  // border colour, or radius and width. For example, a final 8, 1 means corner radius 8 and border
  // width 1.
  PeloraFieldCustomization(std::optional<platform::Image> logo,
                           std::shared_ptr<PeloraToolbarCustomization> toolbarCustomization,
                           std::shared_ptr<PeloraLabelCustomization> labelCustomization,
                           std::shared_ptr<PeloraTextBoxCustomization> textBoxCustomization,
                           std::shared_ptr<PeloraLabelCustomization> errorLabelCustomization,
                           std::shared_ptr<PeloraTextBoxCustomization> placeholderCustomization,
                           platform::Color backgroundColor, platform::Color borderColor, std::int64_t cornerRadius,
                           std::int64_t borderWidth)
      : PeloraUICustomization(std::move(logo), std::move(toolbarCustomization), std::move(labelCustomization),
                              std::move(textBoxCustomization)),
        backgroundColor_(backgroundColor),
        borderColor_(borderColor),
        cornerRadius_(cornerRadius),
        borderWidth_(borderWidth),
        errorLabelCustomization_(std::move(errorLabelCustomization)),
        placeholderCustomization_(std::move(placeholderCustomization)) {}

  const platform::Color& backgroundColor() const { return backgroundColor_; }
  const platform::Color& borderColor() const { return borderColor_; }
  std::int64_t cornerRadius() const { return cornerRadius_; }
  std::int64_t borderWidth() const { return borderWidth_; }
  const std::shared_ptr<PeloraLabelCustomization>& errorLabelCustomization() const { return errorLabelCustomization_; }
  // The reference lasts only as long as this object; copy the shared_ptr to keep the look longer.
  const std::shared_ptr<PeloraTextBoxCustomization>& placeholderCustomization() const {
    return placeholderCustomization_;
  }

 private:
  platform::Color backgroundColor_;
  platform::Color borderColor_;
  std::int64_t cornerRadius_;
  std::int64_t borderWidth_;
  // Pointers are stored without a null check.
  std::shared_ptr<PeloraLabelCustomization> errorLabelCustomization_;
  std::shared_ptr<PeloraTextBoxCustomization> placeholderCustomization_;
};

}  // namespace pelora
