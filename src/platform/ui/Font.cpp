/*
 * Describes fonts as plain values of name, family, size and weight, and finds them by name. The
 * system fonts are answered directly, other names come from a process-wide registry that can be
 * extended at run time. The standard sizes are a second shared value with a mutex of its own.
 */
#include "platform/ui/Font.h"

#include <cmath>
#include <map>
#include <mutex>

namespace pelora::platform {
namespace {

struct Registry {
  // Guards fonts; lookups and registrations both hold it.
  std::mutex mutex;
  // name -> family
  std::map<std::string, std::string> fonts{
      {"Helvetica", "Helvetica"},
      {"Helvetica-Bold", "Helvetica"},
      {"Helvetica-Oblique", "Helvetica"},
      {"Helvetica-BoldOblique", "Helvetica"},
      {"Helvetica-Light", "Helvetica"},
      {"HelveticaNeue", "Helvetica Neue"},
      {"HelveticaNeue-Bold", "Helvetica Neue"},
      {"HelveticaNeue-Medium", "Helvetica Neue"},
      {"ArialMT", "Arial"},
      {"Arial-BoldMT", "Arial"},
      {"Courier", "Courier"},
      {"Courier-Bold", "Courier"},
      {"Georgia", "Georgia"},
      {"Georgia-Bold", "Georgia"},
      {"TimesNewRomanPSMT", "Times New Roman"},
      {"Menlo-Regular", "Menlo"},
  };
};

Registry& registry() {
  // Built on the first call, so code that runs during static initialisation can already use it.
  static Registry r;
  return r;
}

std::mutex gSizesMutex;
Font::StandardSizes gSizes;

}  // namespace

const char* const Font::systemFontName = "System-Regular";
const char* const Font::boldSystemFontName = "System-Bold";
const char* const Font::systemFamilyName = "System";

Font::StandardSizes Font::standardSizes() {
  std::lock_guard lock(gSizesMutex);
  // Copied under the lock, so the caller gets sizes that were set together.
  return gSizes;
}

bool Font::setStandardSizes(const StandardSizes& sizes) {
  for (double size : {sizes.system, sizes.smallSystem, sizes.label, sizes.button}) {
    // One size that is zero, negative, infinite or NaN rejects the whole set, and the earlier
    // sizes stay in force.
    if (!std::isfinite(size) || size <= 0) return false;
  }
  std::lock_guard lock(gSizesMutex);
  gSizes = sizes;
  return true;
}

Font::Font(std::string name, std::string family, double size, Weight weight)
    : name_(std::move(name)), family_(std::move(family)), size_(size), weight_(weight) {}

Font Font::system(double size) { return Font(systemFontName, systemFamilyName, size, Weight::regular); }

Font Font::boldSystem(double size) { return Font(boldSystemFontName, systemFamilyName, size, Weight::bold); }

std::optional<Font> Font::named(const std::string& name, double size) {
  // Checked before the registry, so registering a font under a system name doesn't replace the
  // system font.
  if (name == systemFontName) return system(size);
  if (name == boldSystemFontName) return boldSystem(size);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.fonts.find(name);
  if (it == r.fonts.end()) return std::nullopt;
  // The weight comes from the name alone, case-sensitively: Georgia-Bold is bold,
  // HelveticaNeue-Medium counts as regular.
  Weight weight = name.find("Bold") != std::string::npos ? Weight::bold : Weight::regular;
  return Font(it->first, it->second, size, weight);
}

void Font::registerFontName(const std::string& name, const std::string& family) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Registering a name again replaces its family for later lookups; fonts already made keep
  // theirs.
  r.fonts[name] = family;
}

// Goes by family, so it holds for both the regular and the bold system font.
bool Font::isSystemFont() const { return family_ == systemFamilyName; }

Font Font::withSize(double size) const { return Font(name_, family_, size, weight_); }

}  // namespace pelora::platform
