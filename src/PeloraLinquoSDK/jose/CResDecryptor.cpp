/*
 * Turns a CRes body into plaintext in stages: text encoding, compact shape, decryption, then the
 * encoding of the result. The shape check only looks at characters; decoding the pieces is left to
 * decryptDirA128CbcHs256.
 */
#include "PeloraLinquoSDK/jose/CResDecryptor.h"

#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/PL3DSError.h"
#include "PeloraLinquoSDK/jose/internal/CompactJose.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"

namespace pelora {

CResDecryptor::CResDecryptor(SecretBytes cek) : cek_(std::move(cek)) {}

void CResDecryptor::checkCompactShape(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Empty pieces are kept, so n dots give n + 1 pieces: "a..b" splits into "a", "" and "b".
  while (true) {
    std::size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (pieces.size() != 5) throw PL3DSError::internalError("CRes is invalid (Code 1)");
  // The encrypted-key piece (index 1) is left out: it is empty for direct key agreement.
  const std::pair<std::size_t, const char*> checked[] = {{0, "CRes is invalid (Code 2)"},
                                                         {2, "CRes is invalid (Code 3)"},
                                                         {3, "CRes is invalid (Code 4)"},
                                                         {4, "CRes is invalid (Code 5)"}};
  for (const auto& [index, reason] : checked) {
    const std::string& piece = pieces[index];
    // The emptiness test must come first, as back() on an empty string is undefined. An empty
    // piece passes this check.
    if ((!piece.empty() && piece.back() == '=') || piece.find_first_of("/ +\n") != std::string::npos) {
      throw PL3DSError::internalError(reason);
    }
  }
}

SecretBytes CResDecryptor::decrypt(const Bytes& data) {
  std::string text = textOf(data);
  if (!jose_internal::isValidUtf8(text)) throw PL3DSError::parsingError("CRes is invalid (Code 0)");
  checkCompactShape(text);
  SecretBytes plaintext;
  try {
    plaintext = jose_internal::decryptDirA128CbcHs256(text, cek_);
  } catch (const std::exception&) {
    // Whatever the cause, the caller gets the same code, so the error does not show which
    // decryption step failed.
    throw PL3DSError::parsingError("CRes is invalid (Code 6)");
  }
  // Plaintext that decrypts but is not UTF-8 is reported with that same code.
  if (!jose_internal::isValidUtf8(textView(plaintext))) throw PL3DSError::parsingError("CRes is invalid (Code 6)");
  return plaintext;
}

}  // namespace pelora
