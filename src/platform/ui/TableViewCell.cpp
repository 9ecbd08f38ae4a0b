#include "platform/ui/TableViewCell.h"

namespace pelora::platform {

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {}

std::shared_ptr<View> TableViewCell::contentView() {
  if (!contentView_) contentView_ = std::make_shared<View>();
  attachContentView();
  return contentView_;
}

// A subclass may build its views in its constructor, before the cell is shared-managed; the content view joins the
// cell's tree as soon as it can.
void TableViewCell::attachContentView() {
  if (contentView_ && !contentView_->superview() && !weak_from_this().expired()) insertSubview(contentView_, 0);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    contentView()->addSubview(textLabel_);
  }
  return textLabel_;
}

std::shared_ptr<View> TableViewHeaderFooterView::contentView() {
  if (!contentView_) contentView_ = std::make_shared<View>();
  attachContentView();
  return contentView_;
}

// A subclass may build its views in its constructor, before the cell is shared-managed; the content view joins the
// cell's tree as soon as it can.
void TableViewHeaderFooterView::attachContentView() {
  if (contentView_ && !contentView_->superview() && !weak_from_this().expired()) insertSubview(contentView_, 0);
}

std::shared_ptr<Label> TableViewHeaderFooterView::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    contentView()->addSubview(textLabel_);
  }
  return textLabel_;
}

}  // namespace pelora::platform
