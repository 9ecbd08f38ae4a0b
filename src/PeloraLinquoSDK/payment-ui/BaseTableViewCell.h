// The common checkout row: a card-like panel with the method's logo and title on top and, for the selected row, an
// expanded part with the row's input boxes, a save check box and a pay button. The five row cells derive from it.
// Cells talk to the table only through their three callbacks, configure/update and currentInput. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/payment-ui/CheckoutMethodTableItem.h"
#include "platform/ui/TableViewCell.h"

namespace pelora {

namespace platform {
class Button;
class ImageView;
class Label;
class StackView;
}  // namespace platform
class InputIndexable;
class LabeledTextField;

// What the table asks of every row cell.
class BaseTableViewCellConfigurable {
 public:
  virtual ~BaseTableViewCellConfigurable() = default;
  // Fills the cell from the row's item (the row number is passed along; no cell reads it).
  virtual void configure(const CheckoutMethodTableItem& item, int row) = 0;
  // Shows a row input and its errors (the item's state.input).
  virtual void update(const std::shared_ptr<InputIndexable>& input) = 0;
};

class BaseTableViewCell : public platform::TableViewCell, public BaseTableViewCellConfigurable {
 public:
  explicit BaseTableViewCell(std::string reuseIdentifier);

  const std::shared_ptr<platform::ImageView>& iconImageView() const { return iconImageView_; }
  const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<platform::Button>& checkButton() const { return checkButton_; }
  const std::shared_ptr<platform::Button>& payButton() const { return payButton_; }

  std::function<void()> onSubmit;
  std::function<void()> onDelete;
  // True while a box of the row is still being edited, false when editing ended.
  std::function<void(bool)> onInputUpdated;

  std::shared_ptr<platform::View> cardView();
  std::shared_ptr<platform::StackView> mainStackView();
  std::shared_ptr<platform::StackView> saveStackView();
  std::shared_ptr<platform::StackView> topStackView();
  std::shared_ptr<platform::Button> deleteButton();
  std::shared_ptr<platform::StackView> expandedContainer();
  std::shared_ptr<platform::StackView> customViewsContainer();

  // Builds the layout with the subclass's input boxes.
  virtual void setupViews(const std::vector<std::shared_ptr<platform::View>>& customViews);
  // The common filling: logo, title, "Pay", expanded part, save row.
  void configureBase(const CheckoutMethodTableItem& item);
  // The row's input as the boxes hold it now; the base gives an alternative method's save choice, else none.
  virtual std::shared_ptr<InputIndexable> currentInput(const CheckoutMethodTableItem& item);

  void payButtonDidTap();
  void deleteButtonDidTap();
  void saveCheckButtonDidTap();

  // The logo address the cell asks for: the gateway's svg addresses rewritten to their png form.
  static std::string rewrittenLogoAddress(std::string address);

 protected:
  // A weak reference to this cell for callbacks (the cell must be shared-managed).
  template <class T>
  std::weak_ptr<T> weakSelf() {
    return std::static_pointer_cast<T>(shared_from_this());
  }

 private:
  std::shared_ptr<platform::ImageView> iconImageView_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Button> checkButton_;
  std::shared_ptr<platform::Button> payButton_;
  std::shared_ptr<platform::View> cardView_;
  std::shared_ptr<platform::StackView> mainStackView_;
  std::shared_ptr<platform::StackView> saveStackView_;
  std::shared_ptr<platform::StackView> topStackView_;
  std::shared_ptr<platform::Button> deleteButton_;
  std::shared_ptr<platform::StackView> expandedContainer_;
  std::shared_ptr<platform::StackView> customViewsContainer_;
};

// Gives a box the checkout's fixed look and returns it.
std::shared_ptr<LabeledTextField> applyCheckoutStyle(std::shared_ptr<LabeledTextField> box);

// A localised text of the host application (the English text is the key and the fallback).
std::string localized(const std::string& key);

}  // namespace pelora
