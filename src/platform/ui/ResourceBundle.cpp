#include "platform/ui/ResourceBundle.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/json/BoundedJson.h"

namespace pelora::platform {
namespace {

constexpr std::streamoff kMaxFileBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxJsonDepth = 64;

struct Settings {
  std::mutex mutex;
  std::string kit;
  std::string main;
};

Settings& settings() {
  static Settings s;
  return s;
}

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

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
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

std::optional<std::string> stringEntry(const std::optional<nlohmann::json>& obj, const std::string& key) {
  if (!obj) return std::nullopt;
  auto it = obj->find(key);
  if (it == obj->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

ResourceBundle::ResourceBundle(std::string directory) : directory_(std::move(directory)) {}

ResourceBundle ResourceBundle::kit() { return ResourceBundle(kitDirectory()); }

void ResourceBundle::setKitDirectory(const std::string& directory) {
  std::lock_guard lock(settings().mutex);
  settings().kit = directory;
}

std::string ResourceBundle::kitDirectory() {
  std::lock_guard lock(settings().mutex);
  return settings().kit;
}

ResourceBundle ResourceBundle::main() { return ResourceBundle(mainDirectory()); }

void ResourceBundle::setMainDirectory(const std::string& directory) {
  std::lock_guard lock(settings().mutex);
  settings().main = directory;
}

std::string ResourceBundle::mainDirectory() {
  std::lock_guard lock(settings().mutex);
  return settings().main;
}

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
    n = (n << 4) | unsigned(v);
  }
  unsigned a = hex.size() == 8 ? unsigned((n >> 24) & 0xFF) : 255u;
  return Color::fromRGBA255(unsigned((n >> 16) & 0xFF), unsigned((n >> 8) & 0xFF), unsigned(n & 0xFF), a);
}

std::optional<Color> ResourceBundle::color(const std::string& name) const {
  if (directory_.empty() || !isSafeName(name)) return std::nullopt;
  auto hex = stringEntry(readJsonObject(directory_ + "/colors.json"), name);
  if (!hex) return std::nullopt;
  return colorFromAssetHex(*hex);
}

std::optional<Image> ResourceBundle::image(const std::string& name) const {
  if (directory_.empty() || !isSafeName(name)) return std::nullopt;
  struct Variant {
    const char* suffix;
    double scale;
  };
  static const Variant variants[] = {{".png", 1},     {"@2x.png", 2}, {"@3x.png", 3},
                                     {".jpg", 1},     {"@2x.jpg", 2}, {"@3x.jpg", 3}};
  for (const auto& v : variants) {
    if (auto bytes = readFile(directory_ + "/" + name + v.suffix)) {
      auto image = Image::fromData(std::move(*bytes), name, v.scale);
      return image ? std::optional<Image>(image->withBundleDirectory(directory_)) : std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Image> ResourceBundle::image(const std::string& name, double scale) const {
  if (directory_.empty() || !isSafeName(name)) return std::nullopt;
  if (scale == 2 || scale == 3) {
    const std::string suffix = scale == 2 ? "@2x" : "@3x";
    for (const char* extension : {".png", ".jpg"}) {
      if (auto bytes = readFile(directory_ + "/" + name + suffix + extension)) {
        auto image = Image::fromData(std::move(*bytes), name, scale);
        return image ? std::optional<Image>(image->withBundleDirectory(directory_)) : std::nullopt;
      }
    }
  }
  return image(name);
}

std::string ResourceBundle::localizedString(const std::string& key) const {
  if (directory_.empty()) return key;
  auto text = stringEntry(readJsonObject(directory_ + "/strings.json"), key);
  return text ? *text : key;
}

}  // namespace pelora::platform
