#include "PeloraLinquoSDK/jose/SecretJson.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>

namespace pelora {

namespace {

// Appends every character to the secret buffer (whose growth wipes the old blocks); it has no buffer of its own.
class SecretSink : public std::streambuf {
 public:
  explicit SecretSink(SecretBytes& out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) out_.push_back(static_cast<std::uint8_t>(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s);
    out_.insert(out_.end(), p, p + n);
    return n;
  }

 private:
  SecretBytes& out_;
};

}  // namespace

SecretBytes dumpSecret(const nlohmann::json& value) {
  SecretBytes out;
  out.reserve(256);
  SecretSink sink(out);
  std::ostream stream(&sink);
  stream << value;
  return out;
}

}  // namespace pelora
