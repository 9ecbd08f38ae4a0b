// Drives the headless UI the way a user would, for tests: typing key by key through a field's delegate, taps,
// picker and row choices, alert actions, app notifications, the keyboard and rotation. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

namespace pelora::platform {

class AlertController;
class BarButtonItem;
class PickerView;
class TextField;
class View;

class UIDriver {
 public:
  // Focuses the field (refused when it can't take touches or won't begin editing), then inserts the text one
  // character (code point) at a time at the caret, each asked of the delegate. Returns false when the field could
  // not be focused; the delegate's refusals just leave the text as it is.
  static bool typeText(const std::shared_ptr<TextField>& field, const std::string& text);
  // Deletes backwards `times` times (focusing the field first).
  static bool backspace(const std::shared_ptr<TextField>& field, int times = 1);
  // Inserts the whole text as one change, as a paste does.
  static bool paste(const std::shared_ptr<TextField>& field, const std::string& text);
  static void setCaret(const std::shared_ptr<TextField>& field, size_t position);
  static bool pressReturn(const std::shared_ptr<TextField>& field);
  // Ends editing in the whole process (resigns the first responder).
  static void endEditing();

  // A control gets touch-up-inside, a text field focus; the view's tap recognisers fire. Refused when the view is
  // hidden (itself or an ancestor), disabled or not interactive.
  static bool tap(const std::shared_ptr<View>& view);
  static bool tap(const std::shared_ptr<BarButtonItem>& item);
  // Scrolls the row into view first when it is off screen (refused when the table can't scroll).
  static bool tapRow(const std::shared_ptr<TableView>& table, IndexPath indexPath);
  // Drags the content to `offset`, kept inside the content (a view without a frame is taken to fill the screen).
  // Refused when the view is hidden, not interactive or can't scroll.
  static bool scroll(const std::shared_ptr<ScrollView>& view, Point offset);
  static bool pickRow(const std::shared_ptr<PickerView>& picker, int row, int component = 0);
  static bool tapAlertAction(const std::shared_ptr<AlertController>& alert, const std::string& title);

  // Posts an application notification and keeps the application state in step with it.
  static void postAppNotification(const std::string& name);
  static void showKeyboard(Rect endFrame);
  static void hideKeyboard(Rect endFrame = {});
  static void rotate(DeviceOrientation orientation);
};

}  // namespace pelora::platform
