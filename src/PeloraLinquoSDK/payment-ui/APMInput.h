// What an alternative payment method's checkout row holds: the values typed into the method's fields and the save
// choice. Shared by reference; main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/InputIndexable.h"

namespace pelora {

class APMInput : public InputIndexable {
 public:
  struct Field {
    std::string fieldName;   // the gateway's name of the field
    std::string fieldValue;  // what was typed or chosen; "" when nothing was
    bool operator==(const Field&) const = default;
  };

  // `fields` absent for a row without field boxes; one entry per field of the method otherwise.
  APMInput(std::optional<std::vector<Field>> fields, bool shouldSave)
      : fields_(std::move(fields)), shouldSave_(shouldSave) {}

  const std::optional<std::vector<Field>>& fields() const { return fields_; }
  bool shouldSave() const { return shouldSave_; }

  std::optional<platform::IndexPath> indexPath() const override { return indexPath_; }
  void setIndexPath(std::optional<platform::IndexPath> indexPath) override { indexPath_ = indexPath; }

 private:
  std::optional<std::vector<Field>> fields_;
  bool shouldSave_;
  std::optional<platform::IndexPath> indexPath_;
};

}  // namespace pelora
