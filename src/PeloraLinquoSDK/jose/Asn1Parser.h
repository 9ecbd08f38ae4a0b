#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <variant>
#include <vector>

#include "PeloraLinquoSDK/jose/Bytes.h"

namespace pelora {

// A minimal DER reader: just enough to take an EC point out of a SubjectPublicKeyInfo. It walks the input in place
// (nested elements are views into it) and refuses nesting deeper than kMaxDepth, so hostile input costs time and
// memory in proportion to its size and can't exhaust the stack.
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

  // SEQUENCEs nested deeper than this are refused (a SubjectPublicKeyInfo is three levels deep).
  static constexpr int kMaxDepth = 8;

  // Nesting past kMaxDepth.
  class DepthError : public std::exception {
   public:
    const char* what() const noexcept override { return "Asn1Parser.DepthError.tooDeep"; }
  };

  // Reads bytes from a fixed byte string it does not own: the bytes must outlive the scanner.
  class Scanner {
   public:
    class ScannerError : public std::exception {
     public:
      const char* what() const noexcept override { return "Scanner.ScannerError.outOfBounds"; }
    };
    explicit Scanner(ByteView data) : data_(data) {}
    // The next `count` bytes, in place; a count below 1 gives none. Past the end: ScannerError, index unchanged.
    ByteView take(long long count);
    bool isComplete() const { return index_ >= data_.size(); }
    std::size_t index() const { return index_; }

   private:
    ByteView data_;
    std::size_t index_ = 0;
  };

  // One element at the scanner's position. Throws ParserError, Scanner::ScannerError or DepthError.
  static Node readNode(Scanner& scanner) { return readNode(scanner, 0); }

 private:
  static Node readNode(Scanner& scanner, int depth);
};

// Big-endian value of the last four bytes of a long-form DER length.
std::size_t derLengthValue(ByteView bytes);

}  // namespace pelora
