// A table row's view: a content view, an optional text label, and reuse bookkeeping.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pelora::platform {

class TableViewCell : public View {
 public:
  enum class CellStyle { defaultStyle, value1, value2, subtitle };
  enum class SelectionStyle { none, defaultStyle };

  TableViewCell(CellStyle style = CellStyle::defaultStyle, std::string reuseIdentifier = {});

  CellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Where a cell's own views go. Created with the cell's tree on first use.
  std::shared_ptr<View> contentView();
  std::shared_ptr<Label> textLabel();

  SelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(SelectionStyle style) { selectionStyle_ = style; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false) {
    selected_ = selected;
    setNeedsDisplay();
  }

  // Called when the table hands the cell out again from its reuse pool.
  virtual void prepareForReuse() {}

  // How often the table handed this cell out again (for tests of reuse).
  int reuseCount() const { return reuseCount_; }

 protected:
  void didMoveToSuperview() override { attachContentView(); }

 private:
  void attachContentView();
  friend class TableView;
  CellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  SelectionStyle selectionStyle_ = SelectionStyle::defaultStyle;
  bool selected_ = false;
  int reuseCount_ = 0;
};

// A section header or footer view with a text label.
class TableViewHeaderFooterView : public View {
 public:
  explicit TableViewHeaderFooterView(std::string reuseIdentifier = {}) : reuseIdentifier_(std::move(reuseIdentifier)) {}
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  std::shared_ptr<View> contentView();
  std::shared_ptr<Label> textLabel();

 protected:
  void didMoveToSuperview() override { attachContentView(); }

 private:
  void attachContentView();
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
};

}  // namespace pelora::platform
