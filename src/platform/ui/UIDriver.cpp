/*
 * Turns simulated user actions into calls on views, fields and shared application objects. Typing,
 * backspace and paste first focus the field and then go through its own editing methods, so its
 * delegate takes part as it would for a user. Taps and scrolls check visibility and interaction up
 * the ancestor chain before they reach the view. Application state and device orientation are
 * changed before the matching notification is posted, so observers read the new values.
 */
#include "platform/ui/UIDriver.h"

#include <algorithm>

#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Utf8.h"
#include "platform/ui/Window.h"

namespace pelora::platform {
namespace {

bool focus(const std::shared_ptr<TextField>& field) {
  // An already focused field passes without its delegate being asked again about beginning to
  // edit.
  if (!field || !field->acceptsTouches()) return false;
  return field->isFirstResponder() || field->becomeFirstResponder();
}

bool interactive(const View& view) {
  if (!view.isEffectivelyVisible()) return false;
  // The walk includes ancestors, because one with interaction switched off blocks its whole
  // subtree.
  for (const View* v = &view; v; v = v->superview().get())
    if (!v->isUserInteractionEnabled()) return false;
  return true;
}

}  // namespace

bool UIDriver::typeText(const std::shared_ptr<TextField>& field, const std::string& text) {
  if (!focus(field)) return false;
  size_t count = utf8::length(text);
  // Typing "é1" makes two insertText calls although the text has three bytes. The result is
  // ignored, so a refused character doesn't stop the ones after it.
  for (size_t i = 0; i < count; ++i) field->insertText(utf8::substring(text, {i, 1}));
  return true;
}

bool UIDriver::backspace(const std::shared_ptr<TextField>& field, int times) {
  if (!focus(field)) return false;
  // A count of zero or less only focuses the field. Presses beyond the start of the text change
  // nothing and still give true.
  for (int i = 0; i < times; ++i) field->deleteBackward();
  return true;
}

bool UIDriver::paste(const std::shared_ptr<TextField>& field, const std::string& text) {
  if (!focus(field)) return false;
  field->insertText(text);
  return true;
}

void UIDriver::setCaret(const std::shared_ptr<TextField>& field, size_t position) {
  if (field) field->setCaretPosition(position);
}

bool UIDriver::pressReturn(const std::shared_ptr<TextField>& field) {
  // Return doesn't take focus by itself, unlike typing; the field must already be the first
  // responder.
  if (!field || !field->isFirstResponder()) return false;
  return field->pressReturn();
}

void UIDriver::endEditing() {
  if (auto current = View::currentFirstResponder()) current->resignFirstResponder();
}

bool UIDriver::tap(const std::shared_ptr<View>& view) {
  if (!view || !interactive(*view)) return false;
  bool handled = false;
  // Iterates over a copy, because an action may add or remove recognisers on the view. fire()
  // stands left of the || so that each recogniser runs even after an earlier one has handled the
  // tap.
  for (auto& r : std::vector(view->gestureRecognizers())) handled = r->fire() || handled;
  // TextField is itself a Control, so it must be tested first; otherwise it would get
  // touchUpInside instead of focus.
  if (auto field = std::dynamic_pointer_cast<TextField>(view)) return focus(field) || handled;
  if (auto control = std::dynamic_pointer_cast<Control>(view)) {
    // The recognisers have already run by now, so a disabled control still reports whether one of
    // them fired.
    if (!control->isEnabled()) return handled;
    control->sendActions(ControlEvent::touchUpInside);
    return true;
  }
  return handled;
}

bool UIDriver::tap(const std::shared_ptr<BarButtonItem>& item) { return item && item->tap(); }

bool UIDriver::tapRow(const std::shared_ptr<TableView>& table, IndexPath indexPath) {
  if (!table || !interactive(*table)) return false;
  // A person scrolls the row into view before touching it.
  if (!table->cellForRow(indexPath)) {
    if (!table->isScrollEnabled() || !table->scrollToRow(indexPath)) return false;
  }
  return table->tapRow(indexPath);
}

bool UIDriver::scroll(const std::shared_ptr<ScrollView>& view, Point offset) {
  if (!view || !interactive(*view) || !view->isScrollEnabled()) return false;
  // Layout runs first so that the limits below use the sizes as they stand after it.
  view->layoutIfNeeded();
  Size visible = view->visibleSize();
  // Content 1000 high in a visible height of 600 allows y from 0 to 400, so 700 becomes 400. The
  // inner max keeps the upper limit at 0 when the content is smaller than the view; std::clamp
  // requires a low bound no greater than the high one.
  Point clamped{std::clamp(offset.x, 0.0, std::max(0.0, view->contentSize().width - visible.width)),
                std::clamp(offset.y, 0.0, std::max(0.0, view->contentSize().height - visible.height))};
  view->setContentOffset(clamped);
  return true;
}

bool UIDriver::pickRow(const std::shared_ptr<PickerView>& picker, int row, int component) {
  return picker && picker->pickRow(row, component);
}

bool UIDriver::tapAlertAction(const std::shared_ptr<AlertController>& alert, const std::string& title) {
  return alert && alert->tapAction(title);
}

void UIDriver::postAppNotification(const std::string& name) {
  auto& app = Application::shared();
  // Entering the foreground only makes the state inactive; it becomes active with
  // applicationDidBecomeActive. Other names are posted with the state left alone.
  if (name == notifications::applicationWillResignActive) app.setApplicationState(Application::State::inactive);
  if (name == notifications::applicationDidEnterBackground) app.setApplicationState(Application::State::background);
  if (name == notifications::applicationWillEnterForeground) app.setApplicationState(Application::State::inactive);
  if (name == notifications::applicationDidBecomeActive) app.setApplicationState(Application::State::active);
  NotificationCenter::shared().post(name);
}

void UIDriver::showKeyboard(Rect endFrame) {
  Notification n{notifications::keyboardWillChangeFrame, {{notifications::keyboardFrameEndUserInfoKey, endFrame}}};
  NotificationCenter::shared().post(n);
  // The same notification is renamed and sent again, so both posts carry the same end frame, with
  // the frame change first.
  n.name = notifications::keyboardWillShow;
  NotificationCenter::shared().post(n);
}

void UIDriver::hideKeyboard(Rect endFrame) {
  NotificationCenter::shared().post(
      Notification{notifications::keyboardWillHide, {{notifications::keyboardFrameEndUserInfoKey, endFrame}}});
}

void UIDriver::rotate(DeviceOrientation orientation) {
  Screen::main().setDeviceOrientation(orientation);
  NotificationCenter::shared().post(notifications::orientationDidChange);
}

}  // namespace pelora::platform
