/*
 * Looks up colours, images and localized strings in a resource folder and remembers what it read.
 * A process-wide Settings object holds the kit and main paths and one Folder cache per path, so
 * bundles with the same directory share results. Lookups get their Folder through folderAt, then
 * read colours and strings once as whole tables, but images one name at a time. Setting either
 * directory drops all the caches, so later lookups read from disk again.
 */
#include "platform/ui/ResourceBundle.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "platform/json/BoundedJson.h"

namespace pelora::platform {
namespace {

// Upper limit for any file read here, images as well as JSON; a larger one is treated as if it
// could not be read.
constexpr std::streamoff kMaxFileBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxJsonDepth = 64;

// What one folder holds, as read at the first lookup of each kind.
struct Folder {
  std::once_flag colorsRead, stringsRead;
  std::unordered_map<std::string, Color> colors;        // only the entries that are valid colours
  std::unordered_map<std::string, std::string> strings;  // only the entries that are texts
  std::mutex imagesMutex;
  std::unordered_map<std::string, std::optional<Image>> images;  // every name looked up, found or not
};

struct Settings {
  std::mutex mutex;
  std::string kit;
  std::string main;
  std::unordered_map<std::string, std::shared_ptr<Folder>> folders;  // by folder path
};

Settings& settings() {
  static Settings s;
  return s;
}

// The settings lock covers only finding or creating the entry, not the file reads that follow. The
// shared_ptr lets a running lookup finish with its Folder even if the map is cleared meanwhile.
std::shared_ptr<Folder> folderAt(const std::string& directory) {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  auto& folder = s.folders[directory];
  if (!folder) folder = std::make_shared<Folder>();
  return folder;
}

// Accepts relative names such as "icons/home" and refuses empty names, a leading slash,
// backslashes, NULs and any part that is empty, "." or "..". So "../a", "a//b" and "a/" all fail.
bool isSafeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Returns the whole file, or nullopt when it can't be opened, measured or read in full, or is over
// the limit. An empty file gives an empty string, not nullopt.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg reports failure as -1, which must be caught before the size is cast to an unsigned type.
  if (size < 0 || size > kMaxFileBytes) return std::nullopt;
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

std::optional<nlohmann::json> readJsonObject(const std::string& path) {
  auto text = readFile(path);
  if (!text) return std::nullopt;
  auto j = json::parseBounded(*text, static_cast<std::size_t>(kMaxFileBytes), kMaxJsonDepth);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Every text entry of a JSON object file; none when the file can't be read or is not an object.
std::unordered_map<std::string, std::string> readStringTable(const std::string& path) {
  std::unordered_map<std::string, std::string> table;
  auto obj = readJsonObject(path);
  if (!obj) return table;
  for (auto& [key, value] : obj->items()) {
    // Entries of other types are dropped one by one, without spoiling the rest of the table.
    if (value.is_string()) table.emplace(key, value.get<std::string>());
  }
  return table;
}

}  // namespace

ResourceBundle::ResourceBundle(std::string directory) : directory_(std::move(directory)) {}

// The path is taken at this moment; a bundle already made keeps its directory when setKitDirectory
// is called later.
ResourceBundle ResourceBundle::kit() { return ResourceBundle(kitDirectory()); }

void ResourceBundle::setKitDirectory(const std::string& directory) {
  std::lock_guard lock(settings().mutex);
  settings().kit = directory;
  // Clears the main folder's cache too, and does so even when the path is unchanged, which makes
  // this a way to force a reload.
  settings().folders.clear();
}

std::string ResourceBundle::kitDirectory() {
  std::lock_guard lock(settings().mutex);
  return settings().kit;
}

ResourceBundle ResourceBundle::main() { return ResourceBundle(mainDirectory()); }

void ResourceBundle::setMainDirectory(const std::string& directory) {
  std::lock_guard lock(settings().mutex);
  settings().main = directory;
  settings().folders.clear();
}

std::string ResourceBundle::mainDirectory() {
  std::lock_guard lock(settings().mutex);
  return settings().main;
}

// Takes six digits as RRGGBB or eight as AARRGGBB, with an optional '#'. "#80FF0000" gives alpha
// 128, red 255, green 0 and blue 0; "FF8000" gives 255, 128, 0 with full alpha. Any other length
// or character gives nullopt.
std::optional<Color> colorFromAssetHex(const std::string& text) {
  std::string hex = !text.empty() && text.front() == '#' ? text.substr(1) : text;
  if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
  unsigned long long n = 0;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return std::nullopt;
    // Each digit adds four bits at the low end, so the last two digits end up as blue.
    n = (n << 4) | unsigned(v);
  }
  unsigned a = hex.size() == 8 ? unsigned((n >> 24) & 0xFF) : 255u;
  return Color::fromRGBA255(unsigned((n >> 16) & 0xFF), unsigned((n >> 8) & 0xFF), unsigned(n & 0xFF), a);
}

std::optional<Color> ResourceBundle::color(const std::string& name) const {
  if (directory_.empty() || !isSafeName(name)) return std::nullopt;
  auto folder = folderAt(directory_);
  // Runs once per Folder, even with several threads waiting. Afterwards the map is only read, so
  // the lookup below needs no lock. A missing file leaves it empty and is not tried again until
  // the caches are cleared.
  std::call_once(folder->colorsRead, [&] {
    for (auto& [key, hex] : readStringTable(directory_ + "/colors.json")) {
      if (auto c = colorFromAssetHex(hex)) folder->colors.emplace(key, *c);
    }
  });
  auto it = folder->colors.find(name);
  if (it == folder->colors.end()) return std::nullopt;
  return it->second;
}

namespace {

// The image kept under `key` for the folder, probed once with `probe`.
template <class Probe>
std::optional<Image> cachedImage(Folder& folder, const std::string& key, Probe&& probe) {
  {
    std::lock_guard lock(folder.imagesMutex);
    auto it = folder.images.find(key);
    // A stored nullopt is returned as well, so a name known to be missing costs no further disk
    // access.
    if (it != folder.images.end()) return it->second;
  }
  // Runs without the lock, so that a slow file read does not hold up lookups of other images.
  std::optional<Image> found = probe();
  // Two threads may probe the same name at once; the first result is kept.
  std::lock_guard lock(folder.imagesMutex);
  return folder.images.emplace(key, std::move(found)).first->second;
}

}  // namespace

// An asset read from this folder: it names the folder, so a display can read the variant made for its scale.
std::optional<Image> ResourceBundle::asset(std::string bytes, const std::string& name, double scale) const {
  auto image = Image::fromData(std::move(bytes), name, scale);
  if (!image) return std::nullopt;
  return image->withBundleDirectory(directory_);
}

std::optional<Image> ResourceBundle::image(const std::string& name) const {
  if (directory_.empty() || !isSafeName(name)) return std::nullopt;
  // The temporary shared_ptr from folderAt lives until this whole expression ends, which keeps the
  // Folder reference valid during the probe.
  return cachedImage(*folderAt(directory_), name, [&]() -> std::optional<Image> {
    struct Variant {
      const char* suffix;
      double scale;
    };
    // Order is priority: every PNG variant comes before any JPEG, and the first file that can be
    // read ends the search.
    static const Variant variants[] = {{".png", 1},     {"@2x.png", 2}, {"@3x.png", 3},
                                       {".jpg", 1},     {"@2x.jpg", 2}, {"@3x.jpg", 3}};
    for (const auto& v : variants) {
      if (auto bytes = readFile(directory_ + "/" + name + v.suffix)) return asset(std::move(*bytes), name, v.scale);
    }
    return std::nullopt;
  });
}

std::optional<Image> ResourceBundle::image(const std::string& name, double scale) const {
  if (directory_.empty() || !isSafeName(name)) return std::nullopt;
  // Only exactly 2 and 3 have files of their own; any other scale goes straight to the plain
  // lookup.
  if (scale == 2 || scale == 3) {
    const std::string suffix = scale == 2 ? "@2x" : "@3x";
    // Kept apart from plain names: a name never holds a NUL.
    auto scaled = cachedImage(*folderAt(directory_), name + '\0' + suffix, [&]() -> std::optional<Image> {
      for (const char* extension : {".png", ".jpg"}) {
        if (auto bytes = readFile(directory_ + "/" + name + suffix + extension))
          return asset(std::move(*bytes), name, scale);
      }
      return std::nullopt;
    });
    if (scaled) return scaled;
  }
  // Fallback when no file exists for the wanted scale. The result may then have a different scale:
  // asking for "home" at 3 can return home.png at 1.
  return image(name);
}

// A missing translation or an empty directory returns the key itself. The key needs no isSafeName
// check because it never becomes part of a path.
std::string ResourceBundle::localizedString(const std::string& key) const {
  if (directory_.empty()) return key;
  auto folder = folderAt(directory_);
  std::call_once(folder->stringsRead, [&] { folder->strings = readStringTable(directory_ + "/strings.json"); });
  auto it = folder->strings.find(key);
  return it == folder->strings.end() ? key : it->second;
}

}  // namespace pelora::platform
