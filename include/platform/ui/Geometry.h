// Plain geometry values of the view layer, in points.
#pragma once

#include "PeloraLinquoSDK/Export.h"

namespace pelora::platform {

// Coordinates compare exactly, without the tolerance Color has, so an x of 0.1 + 0.2 differs from
// 0.3.
struct PELORA_EXPORT Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct PELORA_EXPORT Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct PELORA_EXPORT Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  // Computed from the current fields: Rect(10, 20, 100, 50) gives 110 here and 70 for maxY(). A
  // negative width is not normalised and puts maxX() below minX().
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct PELORA_EXPORT EdgeInsets {
  // Brace initialisation relies on this field order: {1, 2, 3, 4} sets left to 2 and bottom to 3.
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

}  // namespace pelora::platform
