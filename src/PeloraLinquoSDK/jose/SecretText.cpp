#include "PeloraLinquoSDK/jose/SecretText.h"

#include <algorithm>

namespace pelora {

void SecretText::assign(std::string_view text) { replace(0, size(), text); }

void SecretText::replace(std::size_t position, std::size_t count, std::string_view with) {
  const std::string_view now = view();
  position = std::min(position, now.size());
  count = std::min(count, now.size() - position);
  SecretBytes next;
  next.reserve(now.size() - count + with.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(now.data());
  const auto* w = reinterpret_cast<const std::uint8_t*>(with.data());
  next.insert(next.end(), p, p + position);
  next.insert(next.end(), w, w + with.size());
  next.insert(next.end(), p + position + count, p + now.size());
  bytes_.swap(next);  // `next` now holds the old block, wiped as it goes
}

void SecretText::clear() noexcept {
  SecretBytes().swap(bytes_);
}

void wipeString(std::string& text) noexcept {
  // data() points at the small-text buffer for short texts, so this covers both places a string keeps its bytes.
  secret_detail::releaseSecretBlock(text.data(), text.capacity());
  text.clear();
}

void replaceWiping(std::string& target, std::string_view value) {
  wipeString(target);
  target.assign(value.data(), value.size());
}

}  // namespace pelora
