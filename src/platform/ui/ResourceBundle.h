// Named colours, images and localised texts read from a resource folder on disk.
//
// Folder layout:
//   colors.json        {"Checkout/Grey": "#7F7F7F", ...}  six hex digits RRGGBB or eight AARRGGBB, '#' optional
//   strings.json       {"Save my details for future use": "...", ...}
//   <name>.png         an image asset, e.g. "Checkout/Methods/Default.png"; "<name>@2x.png" and "<name>@3x.png"
//                      (and .jpg) are tried too, the scale taken from the suffix
// Each folder is read once per process: colors.json and strings.json at their first lookup, each image name at its
// first lookup (found or not), kept for every bundle on that folder. Setting either folder (setKitDirectory,
// setMainDirectory, even to the same path) drops what was read, so the next lookups read the folders again.
// Names are relative paths: a name that is empty, absolute or holds a "." or ".." component finds nothing. Safe
// from any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace pelora::platform {

class ResourceBundle {
 public:
  explicit ResourceBundle(std::string directory);

  // The kit's own resources and the host application's main bundle. Both folders are process-wide settings
  // (empty: a bundle that finds nothing).
  static ResourceBundle kit();
  static void setKitDirectory(const std::string& directory);
  static std::string kitDirectory();
  static ResourceBundle main();
  static void setMainDirectory(const std::string& directory);
  static std::string mainDirectory();

  const std::string& directory() const { return directory_; }

  // Absent when the folder has no such asset or its value can't be read.
  std::optional<Color> color(const std::string& name) const;
  std::optional<Image> image(const std::string& name) const;
  // The variant made for `scale` pixels per point ("<name>@2x.png" for 2) when the folder has one, else image(name):
  // what a display with that scale draws.
  std::optional<Image> image(const std::string& name, double scale) const;
  // The translation of `key`, or `key` itself when there is none.
  std::string localizedString(const std::string& key) const;

 private:
  std::optional<Image> asset(std::string bytes, const std::string& name, double scale) const;
  std::string directory_;
};

// Reads "RRGGBB" or "AARRGGBB" with an optional leading '#'; absent on anything else.
std::optional<Color> colorFromAssetHex(const std::string& text);

}  // namespace pelora::platform
