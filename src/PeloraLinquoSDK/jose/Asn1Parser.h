#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <variant>
#include <vector>

#include "PeloraLinquoSDK/jose/Bytes.h"

namespace pelora {

// A minimal DER reader: just enough to take an EC point out of a SubjectPublicKeyInfo.
class Asn1Parser {
 public:
  struct Node {
    enum class Kind { sequence, integer, objectIdentifier, bitString, octetString, null };
    Kind kind;
    std::vector<Node> nodes;  // sequence only, in document order
    Bytes data;               // content bytes of the other kinds (BIT STRING without its bit-count byte)
  };

  // An unrecognised tag byte.
  class ParserError : public std::exception {
   public:
    explicit ParserError(std::uint8_t value) : value_(value) {}
    std::uint8_t value() const noexcept { return value_; }
    const char* what() const noexcept override { return "Asn1Parser.ParserError.invalidType"; }

   private:
    std::uint8_t value_;
  };

  // Reads bytes from a fixed byte string.
  class Scanner {
   public:
    class ScannerError : public std::exception {
     public:
      const char* what() const noexcept override { return "Scanner.ScannerError.outOfBounds"; }
    };
    explicit Scanner(Bytes data) : data_(std::move(data)) {}
    // The next `count` bytes; a count below 1 gives empty bytes. Past the end: ScannerError, index unchanged.
    Bytes take(long long count);
    bool isComplete() const { return index_ >= data_.size(); }
    std::size_t index() const { return index_; }

   private:
    Bytes data_;
    std::size_t index_ = 0;
  };

  // One element at the scanner's position. Throws ParserError or Scanner::ScannerError.
  static Node readNode(Scanner& scanner);
};

// Big-endian value of the last four bytes of a long-form DER length.
std::size_t derLengthValue(const Bytes& bytes);

}  // namespace pelora
