// An RGBA colour with components from 0 to 1.
#pragma once

#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora::platform {

// Value type. Components are clamped to 0...1 when the colour is made.
class PELORA_EXPORT Color {
 public:
  Color() = default;  // opaque black
  Color(double red, double green, double blue, double alpha = 1.0);

  // Each component 0...255.
  static Color fromRGBA255(unsigned red, unsigned green, unsigned blue, unsigned alpha = 255);

  static Color black() { return Color(0, 0, 0, 1); }
  static Color white() { return Color(1, 1, 1, 1); }
  static Color clear() { return Color(0, 0, 0, 0); }
  static Color gray() { return Color(0.5, 0.5, 0.5, 1); }
  static Color lightGray() { return Color(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1); }
  static Color darkGray() { return Color(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1); }
  static Color red() { return Color(1, 0, 0, 1); }
  static Color green() { return Color(0, 1, 0, 1); }
  static Color blue() { return Color(0, 0, 1, 1); }

  double r() const { return r_; }
  double g() const { return g_; }
  double b() const { return b_; }
  double a() const { return a_; }

  // The same colour with another alpha.
  Color withAlphaComponent(double alpha) const;

  // "#RRGGBBAA" in upper case, for messages and inspection.
  std::string hexString() const;

  // Components equal within 1e-9 (colours made the same way compare equal).
  friend bool operator==(const Color& a, const Color& b);

 private:
  double r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};

}  // namespace pelora::platform
