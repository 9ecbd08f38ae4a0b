// A font: a name, a family, a point size and a weight. Headless: nothing is rendered, the values are inspected.
#pragma once

#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora::platform {

// Value type.
class PELORA_EXPORT Font {
 public:
  enum class Weight { regular, bold };

  // The platform's standard sizes in points. A host sets its display's; until then a phone's.
  struct StandardSizes {
    double system = 17;
    double smallSystem = 12;
    double label = 17;   // a new label's
    double button = 18;  // a new button's title
  };
  static StandardSizes standardSizes();
  // Sizes that are not finite and positive are refused (false, nothing changed). Safe from any thread; fonts made
  // before keep their sizes.
  static bool setStandardSizes(const StandardSizes& sizes);
  static double systemFontSize() { return standardSizes().system; }
  static double smallSystemFontSize() { return standardSizes().smallSystem; }
  static double labelFontSize() { return standardSizes().label; }
  static double buttonFontSize() { return standardSizes().button; }

  // The name and family the system font reports.
  static const char* const systemFontName;
  static const char* const boldSystemFontName;
  static const char* const systemFamilyName;

  // The system font at `size` points.
  static Font system(double size);
  static Font boldSystem(double size);
  static Font system(double size, Weight weight) { return weight == Weight::bold ? boldSystem(size) : system(size); }
  // A font by its PostScript-style name ("Helvetica", "Helvetica-Bold"); absent when no font of that name exists.
  static std::optional<Font> named(const std::string& name, double size);
  // Fonts that labels and text fields use when nothing else is set.
  static Font defaultLabelFont() { return system(labelFontSize()); }
  static Font defaultTextFieldFont() { return system(systemFontSize()); }

  // Makes a further font name known to named() (the host may install fonts). Safe from any thread.
  static void registerFontName(const std::string& name, const std::string& family);

  const std::string& name() const { return name_; }
  const std::string& familyName() const { return family_; }
  double pointSize() const { return size_; }
  Weight weight() const { return weight_; }
  bool isBold() const { return weight_ == Weight::bold; }
  bool isSystemFont() const;

  // The same face at another size.
  Font withSize(double size) const;

  friend bool operator==(const Font&, const Font&) = default;

 private:
  Font(std::string name, std::string family, double size, Weight weight);
  std::string name_;
  std::string family_;
  double size_ = 17;
  Weight weight_ = Weight::regular;
};

}  // namespace pelora::platform
