/*
 * Represents a colour as four components held between 0 and 1, whatever the constructor is given,
 * and converts them from and to 0-255 values.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelora::platform {
namespace {

double clamp01(double v) {
  // std::clamp would hand NaN back, because its comparisons with NaN are false.
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace

Color::Color(double red, double green, double blue, double alpha)
    : r_(clamp01(red)), g_(clamp01(green)), b_(clamp01(blue)), a_(clamp01(alpha)) {}

Color Color::fromRGBA255(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
  return Color(std::min(red, 255u) / 255.0, std::min(green, 255u) / 255.0, std::min(blue, 255u) / 255.0,
               std::min(alpha, 255u) / 255.0);
}

Color Color::withAlphaComponent(double alpha) const { return Color(r_, g_, b_, alpha); }

std::string Color::hexString() const {
  // Rounds to the nearest byte: 0.5 gives 127.5, then 128, printed as 80. Alpha comes last in the
  // string.
  auto byte = [](double v) { return static_cast<unsigned>(std::lround(v * 255.0)); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(r_), byte(g_), byte(b_), byte(a_));
  return buf;
}

bool operator==(const Color& a, const Color& b) {
  // The tolerance absorbs rounding differences between components computed in different ways.
  constexpr double eps = 1e-9;
  return std::fabs(a.r_ - b.r_) < eps && std::fabs(a.g_ - b.g_) < eps && std::fabs(a.b_ - b.b_) < eps &&
         std::fabs(a.a_ - b.a_) < eps;
}

}  // namespace pelora::platform
