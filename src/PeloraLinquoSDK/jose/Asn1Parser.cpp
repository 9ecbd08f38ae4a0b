/*
 * Reads DER by recursive descent: a tag byte picks the branch, the length says how many bytes to
 * take, and a SEQUENCE's content gets its own scanner. The scanner does the bounds checks for all
 * the reads, so running out of input surfaces as ScannerError.
 */
#include "PeloraLinquoSDK/jose/Asn1Parser.h"

namespace pelora {

ByteView Asn1Parser::Scanner::take(long long count) {
  if (count < 1) return {};
  const auto n = static_cast<unsigned long long>(count);
  // Compared with what is left, not as index_ + n, which could wrap for a huge count.
  if (n > data_.size() - index_) throw ScannerError();
  ByteView out = data_.subspan(index_, static_cast<std::size_t>(n));
  index_ += static_cast<std::size_t>(n);
  return out;
}

std::size_t derLengthValue(ByteView bytes) {
  std::size_t value = 0;
  const std::size_t start = bytes.size() > 4 ? bytes.size() - 4 : 0;
  for (std::size_t i = start; i < bytes.size(); ++i) value = (value << 8) | bytes[i];
  return value;
}

namespace {

long long readLength(Asn1Parser::Scanner& scanner) {
  const std::uint8_t first = scanner.take(1)[0];
  if ((first & 0x80) == 0) return first;
  // The low seven bits count the length bytes that follow: 82 01 0A takes two bytes and gives
  // 0x010A, 266.
  return static_cast<long long>(derLengthValue(scanner.take(first & 0x7F)));
}

Bytes copyOf(ByteView bytes) { return Bytes(bytes.begin(), bytes.end()); }

}  // namespace

Asn1Parser::Node Asn1Parser::readNode(Scanner& scanner, int depth) {
  const std::uint8_t tag = scanner.take(1)[0];
  using K = Node::Kind;
  switch (tag) {
    case 0x30: {
      if (depth >= kMaxDepth) throw DepthError();
      // The outer scanner moves past the whole SEQUENCE here, and a child can't read beyond its
      // parent's content.
      Scanner inner(scanner.take(readLength(scanner)));
      Node node{K::sequence, {}, {}};
      while (!inner.isComplete()) node.nodes.push_back(readNode(inner, depth + 1));
      return node;
    }
    case 0x02:
      return Node{K::integer, {}, copyOf(scanner.take(readLength(scanner)))};
    case 0x03: {
      const long long length = readLength(scanner);
      // The bit-count byte belongs to the element; an empty BIT STRING has none, so it is malformed.
      if (length < 1) throw Scanner::ScannerError();
      scanner.take(1);
      return Node{K::bitString, {}, copyOf(scanner.take(length - 1))};
    }
    case 0x04:
      return Node{K::octetString, {}, copyOf(scanner.take(readLength(scanner)))};
    case 0x05:
      scanner.take(1);
      return Node{K::null, {}, {}};
    case 0x06:
      return Node{K::objectIdentifier, {}, copyOf(scanner.take(readLength(scanner)))};
    default:
      throw ParserError(tag);
  }
}

}  // namespace pelora
