#pragma once

#include <exception>
#include <string>

#include "PeloraLinquoSDK/jose/SecKey.h"

namespace pelora {

class X509Error : public std::exception {
 public:
  enum class Code { certificateError, publicKeyError };
  explicit X509Error(Code code) : code_(code) {}
  Code code() const noexcept { return code_; }
  const char* what() const noexcept override {
    return code_ == Code::certificateError ? "X509Error.certificateError" : "X509Error.publicKeyError";
  }
  bool operator==(const X509Error& other) const { return code_ == other.code_; }

 private:
  Code code_;
};

// The public key of one certificate given as strict base64 of its DER form. Says nothing about trust.
class X509 {
 public:
  // Throws X509Error::certificateError (not strict base64, not one whole DER certificate) or publicKeyError.
  explicit X509(const std::string& base64);
  const SecKey& publicKey() const { return publicKey_; }

 private:
  SecKey publicKey_;
};

}  // namespace pelora
