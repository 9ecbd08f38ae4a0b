// Secret text: a card number, expiry, CVV or one-time code as a person typed it, from the text box to the request
// body. UTF-8 held in SecretBytes, so every block it ever used is wiped when it is released, reassigned or outgrown;
// unlike std::string it has no small-text buffer inside the object that a move or a destructor would leave behind.
// Read it through view(); a plain copy (std::string) is always spelled out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) { assign(text); }
  explicit SecretText(SecretBytes bytes) : bytes_(std::move(bytes)) {}
  SecretText(const SecretText&) = default;
  SecretText(SecretText&&) noexcept = default;
  SecretText& operator=(const SecretText&) = default;
  SecretText& operator=(SecretText&&) noexcept = default;
  SecretText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }

  std::string_view view() const { return textView(bytes_); }
  const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const SecretBytes& bytes() const { return bytes_; }

  // Each change writes a fresh block and releases the old one through the wipe, so no shorter text leaves the tail
  // of a longer one behind in the same block.
  void assign(std::string_view text);
  // Replaces the bytes [position, position + count) (clamped to the text) with `with`.
  void replace(std::size_t position, std::size_t count, std::string_view with);
  void append(std::string_view more) { replace(size(), 0, more); }
  // Wipes the text and its block now.
  void clear() noexcept;

  // A plain, non-wiping copy, for a value that leaves the kit (a host-facing record).
  std::string copyOut() const { return std::string(view()); }

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }
  friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }

 private:
  SecretBytes bytes_;
};

// Wipes a plain string's whole buffer (the small-text buffer inside the object included) and empties it. For the
// host-facing records that keep std::string members but hold card data the kit put there.
void wipeString(std::string& text) noexcept;

// Wipes `target`'s old text, then gives it `value`: what host-facing std::string members are set with.
void replaceWiping(std::string& target, std::string_view value);

}  // namespace pelora
