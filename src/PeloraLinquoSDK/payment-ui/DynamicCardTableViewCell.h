// An alternative method's row with input boxes made from the method's own field list: one box per "text" field
// (a picker for a field with list values), then the save row and "Pay". It does not validate. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"

namespace pelora {

class DynamicCardTableViewCell : public BaseTableViewCell {
 public:
  static std::shared_ptr<DynamicCardTableViewCell> make(std::string reuseIdentifier = "dynamic");
  explicit DynamicCardTableViewCell(std::string reuseIdentifier) : BaseTableViewCell(std::move(reuseIdentifier)) {}

  const std::optional<PLAPMsOutput::APM>& currentAPM() const { return currentAPM_; }
  const std::optional<std::vector<std::shared_ptr<LabeledTextField>>>& fields() const { return fields_; }

  void configure(const CheckoutMethodTableItem& item, int row) override;
  void update(const std::shared_ptr<InputIndexable>&) override {}
  std::shared_ptr<InputIndexable> currentInput(const CheckoutMethodTableItem& item) override;
  std::vector<std::shared_ptr<LabeledTextField>> makeFields(const std::vector<PLAPMsOutput::Field>& fields);

 private:
  std::optional<PLAPMsOutput::APM> currentAPM_;
  std::optional<std::vector<std::shared_ptr<LabeledTextField>>> fields_;
};

}  // namespace pelora
