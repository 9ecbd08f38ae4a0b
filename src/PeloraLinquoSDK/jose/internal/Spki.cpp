/*
 * Finds a key's curve by parsing the whole DER text and checking its structure from the outside
 * in; a mismatch at any level, or an exception from the parser, ends in no curve instead of an
 * error.
 */
#include "PeloraLinquoSDK/jose/internal/Spki.h"

#include "PeloraLinquoSDK/jose/Asn1Parser.h"

namespace pelora::jose_internal {

std::optional<EcCurve> namedCurveOfSpki(const Bytes& der) {
  using K = Asn1Parser::Node::Kind;
  // Compared with a node's data, so these are an identifier's content bytes alone, without tag and
  // length.
  static const Bytes kEcPublicKey = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
  static const Bytes kP256 = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
  static const Bytes kP384 = {0x2B, 0x81, 0x04, 0x00, 0x22};
  static const Bytes kP521 = {0x2B, 0x81, 0x04, 0x00, 0x23};
  try {
    Asn1Parser::Scanner scanner(der);
    Asn1Parser::Node root = Asn1Parser::readNode(scanner);
    // Bytes left over after the outer sequence are refused too: the input has to be exactly one
    // structure.
    if (!scanner.isComplete() || root.kind != K::sequence || root.nodes.size() != 2) return std::nullopt;
    const auto& algorithm = root.nodes[0];
    if (algorithm.kind != K::sequence || algorithm.nodes.size() != 2 || root.nodes[1].kind != K::bitString) {
      return std::nullopt;
    }
    if (algorithm.nodes[0].kind != K::objectIdentifier || algorithm.nodes[0].data != kEcPublicKey ||
        algorithm.nodes[1].kind != K::objectIdentifier) {
      return std::nullopt;
    }
    const Bytes& curve = algorithm.nodes[1].data;
    if (curve == kP256) return EcCurve::P256;
    if (curve == kP384) return EcCurve::P384;
    if (curve == kP521) return EcCurve::P521;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace pelora::jose_internal
