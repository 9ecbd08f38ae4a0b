// A scrolling view: content size, offset and insets are recorded.
#pragma once

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace pelora::platform {

// Records scrolling settings without moving or drawing anything itself. Subclasses build on
// contentOffset and visibleSize, which together give the part of the content on show.
class ScrollView : public View {
 public:
  ViewKind kind() const override { return ViewKind::scrollView; }
  enum class ContentInsetAdjustmentBehavior { automatic, scrollableAxes, never, always };
  enum class KeyboardDismissMode { none, onDrag, interactive };

  ScrollView() = default;

  // The size of the region that shows content: the frame's, or the main screen's while the view has no frame of
  // its own (headless, nothing lays it out).
  Size visibleSize() const {
    // Width and height fall back separately: with a frame 0 wide and 300 high on a 375 by 812
    // screen the result is 375 by 300. Insets are not subtracted.
    Size screen = Screen::main().bounds().size;
    return {frame().width() > 0 ? frame().width() : screen.width, frame().height() > 0 ? frame().height() : screen.height};
  }
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size) { contentSize_ = size; }
  Point contentOffset() const { return contentOffset_; }
  // Stores the offset as given, so negative values and values past the end of the content are
  // kept; a caller that wants limits clamps first. Virtual because a subclass such as TableView
  // has to load rows when the offset moves, and calling ScrollView::setContentOffset directly
  // skips that work.
  virtual void setContentOffset(Point offset) { contentOffset_ = offset; }
  const EdgeInsets& contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& insets) { contentInset_ = insets; }
  const EdgeInsets& scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& insets) { indicatorInsets_ = insets; }
  ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return adjustment_; }
  void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior b) { adjustment_ = b; }
  KeyboardDismissMode keyboardDismissMode() const { return dismissMode_; }
  void setKeyboardDismissMode(KeyboardDismissMode mode) { dismissMode_ = mode; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool on) { scrollEnabled_ = on; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
  bool bounces() const { return bounces_; }
  void setBounces(bool on) { bounces_ = on; }

 private:
  Size contentSize_;
  Point contentOffset_;
  EdgeInsets contentInset_;
  EdgeInsets indicatorInsets_;
  ContentInsetAdjustmentBehavior adjustment_ = ContentInsetAdjustmentBehavior::automatic;
  KeyboardDismissMode dismissMode_ = KeyboardDismissMode::none;
  bool scrollEnabled_ = true;
  bool showsVertical_ = true;
  bool bounces_ = true;
};

}  // namespace pelora::platform
