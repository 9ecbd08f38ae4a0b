/*
 * Writes JSON whose secret strings never enter the tree or the JSON library's own buffers. A
 * SecretSlot registers its text under a unique placeholder in a process-wide registry, and
 * sealSecrets swaps the strings of an existing tree for such slots. dumpSecret walks the tree and,
 * on meeting a placeholder, looks the slot up and escapes its text straight into wiping memory.
 * Slots must therefore outlive each dump of a tree that names them.
 */
#include "PeloraLinquoSDK/jose/SecretJson.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace pelora {

namespace {

// Placeholders start with a control character no typed text holds, then a number fixed per process, so a value
// from outside cannot name a slot by chance.
constexpr char kMark = '\x1b';

// The map points at texts owned by the slots and owns none itself. The mutex guards the map; the
// counter is atomic and the prefix is not changed after construction, so both are used without the
// lock.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, const SecretText*> slots;
  std::atomic<std::uint64_t> next{1};
  std::string prefix;

  Registry() {
    char text[48];
    std::snprintf(text, sizeof text, "%csecret:%p:", kMark, static_cast<void*>(this));
    prefix = text;
  }
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: slots may outlive static destruction order
  return *r;
}

void append(SecretBytes& out, std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  out.insert(out.end(), p, p + text.size());
}

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not well-formed.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  // The lead byte gives the length: 0xC3 shifted right by 5 is 0x6, so two bytes are expected, and
  // a following 0xA9 passes the continuation test below. A stray continuation byte such as 0x80
  // matches no case and gives 0.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  if (n == 2 && c < 0xC2) return 0;                                      // overlong
  if (n == 3 && c == 0xE0 && byte(i + 1) < 0xA0) return 0;               // overlong
  if (n == 3 && c == 0xED && byte(i + 1) >= 0xA0) return 0;              // surrogate
  // Refuses overlong four-byte forms and code points above U+10FFFF, such as F4 90 80 80.
  if (n == 4 && (c > 0xF4 || (c == 0xF0 && byte(i + 1) < 0x90) || (c == 0xF4 && byte(i + 1) >= 0x90))) return 0;
  return n;
}

// A JSON string with dump()'s escaping, written byte by byte into `out` (no buffer of its own).
void writeSecretString(SecretBytes& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequenceLength(text, i);
    if (n == 0) throw nlohmann::json::type_error::create(316, "secret text is not valid UTF-8", nullptr);
    const auto c = static_cast<unsigned char>(text[i]);
    if (n == 1) {
      switch (c) {
        case '"': append(out, "\\\""); break;
        case '\\': append(out, "\\\\"); break;
        case '\b': append(out, "\\b"); break;
        case '\f': append(out, "\\f"); break;
        case '\n': append(out, "\\n"); break;
        case '\r': append(out, "\\r"); break;
        case '\t': append(out, "\\t"); break;
        default:
          if (c < 0x20) {
            append(out, "\\u00");
            out.push_back(static_cast<std::uint8_t>(kHex[c >> 4]));
            out.push_back(static_cast<std::uint8_t>(kHex[c & 0xF]));
          } else {
            out.push_back(c);
          }
      }
    } else {
      append(out, text.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

void write(SecretBytes& out, const nlohmann::json& value, Registry& r) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        // Keys go through the ordinary writer and are not looked up, so a placeholder works only
        // as a value.
        append(out, nlohmann::json(it.key()).dump());
        out.push_back(':');
        write(out, it.value(), r);
      }
      out.push_back('}');
      return;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write(out, element, r);
      }
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!text.empty() && text[0] == kMark && text.compare(0, r.prefix.size(), r.prefix) == 0) {
        // The lock is held until the text is written, because the slot's destructor takes the same
        // lock and so cannot free the text halfway through.
        std::lock_guard<std::mutex> lock(r.mutex);
        auto found = r.slots.find(text);
        if (found == r.slots.end()) {
          throw nlohmann::json::other_error::create(599, "a secret was released before its request was written",
                                                    nullptr);
        }
        writeSecretString(out, found->second->view());
        return;
      }
      append(out, value.dump());
      return;
    }
    default:
      append(out, value.dump());
  }
}

// Walks arrays and objects to any depth. A matching key whose value is not a string is searched
// like any other value.
void seal(nlohmann::json& node, std::initializer_list<const char*> keys,
          std::vector<std::shared_ptr<const SecretSlot>>& slots) {
  if (node.is_array()) {
    for (auto& element : node) seal(element, keys, slots);
    return;
  }
  if (!node.is_object()) return;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const bool secret = std::any_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; });
    if (secret && it.value().is_string()) {
      auto& text = it.value().get_ref<std::string&>();
      // The order matters: the slot copies the text first, then the tree's buffer is wiped, and
      // only then does the assignment replace the string that the reference points into.
      auto slot = std::make_shared<const SecretSlot>(SecretText(text));
      wipeString(text);
      it.value() = slot->placeholder();
      slots.push_back(std::move(slot));
    } else {
      seal(it.value(), keys, slots);
    }
  }
}

}  // namespace

// The registry keeps the address of value_, which is why a slot must not be copied or moved.
SecretSlot::SecretSlot(SecretText value) : value_(std::move(value)) {
  Registry& r = registry();
  placeholder_ = r.prefix + std::to_string(r.next.fetch_add(1));
  std::lock_guard<std::mutex> lock(r.mutex);
  r.slots.emplace(placeholder_, &value_);
}

// The entry goes before value_ is destroyed, since members are destroyed after this body. A
// concurrent dump finds either the whole text or no slot, and in the second case throws.
SecretSlot::~SecretSlot() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.slots.erase(placeholder_);
}

SecretBytes dumpSecret(const nlohmann::json& value) {
  SecretBytes out;
  // Room up front spares short documents repeated regrowth, each of which would leave an outgrown
  // block to wipe.
  out.reserve(256);
  write(out, value, registry());
  return out;
}

void sealSecrets(nlohmann::json& tree, std::initializer_list<const char*> keys,
                 std::vector<std::shared_ptr<const SecretSlot>>& slots) {
  seal(tree, keys, slots);
}

}  // namespace pelora
