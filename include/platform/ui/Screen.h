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
  DeviceOrientation deviceOrientation() const;
  void setDeviceOrientation(DeviceOrientation orientation);

 private:
  Screen() = default;
};

}  // namespace pelora::platform
