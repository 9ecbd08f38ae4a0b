// The main screen (size and scale) and the device orientation. Tests change them; rotate through UIDriver so the
// orientation notification goes out. Safe from any thread.
#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/Geometry.h"

namespace pelora::platform {

enum class DeviceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight, faceUp, faceDown };

class PELORA_EXPORT Screen {
 public:
  static Screen& main();

  Rect bounds() const;
  void setBounds(const Rect& bounds);
  double scale() const;  // 1, 2 or 3 pixels per point
  void setScale(double scale);
  // The phone platform's user-interface idiom of the device (0 phone, 1 pad, 5 mac; 0 at start). A host sets it, with
  // the bounds and scale, to describe its real display.
  int userInterfaceIdiom() const;
  void setUserInterfaceIdiom(int idiom);
  DeviceOrientation deviceOrientation() const;
  void setDeviceOrientation(DeviceOrientation orientation);

 private:
  Screen() = default;
};

}  // namespace pelora::platform
