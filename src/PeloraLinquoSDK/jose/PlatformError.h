#pragma once

#include <stdexcept>
#include <string>

namespace pelora {

// An error with a domain text and a numeric code, as key import and key generation report it
// (code 14: armour or base64, code 15: key data or key creation). what() is the domain text.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string domain, int code) : std::runtime_error(domain), domain_(std::move(domain)), code_(code) {}
  const std::string& domain() const noexcept { return domain_; }
  int code() const noexcept { return code_; }

 private:
  std::string domain_;
  int code_;
};

}  // namespace pelora
