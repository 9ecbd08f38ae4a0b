// The checks every decrypted CRes passes before it is shown or ends the challenge. The first failing check decides:
// a CRes with several faults yields the EMV error message of the earliest one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/threeds/CReq.h"
#include "PeloraLinquoSDK/threeds/CRes.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"

namespace pelora {

class CResValidator {
 public:
  // `lastCres`: the last non-final CRes accepted in this challenge. `transactionMessageVersion`: the message version
  // of the challenge's transaction, absent when the transaction is gone. Returns nullptr when the CRes is acceptable.
  static std::shared_ptr<ErrorMessage> validate(const CRes& cres, const CReq& cReq, const std::optional<CRes>& lastCres,
                                                const std::optional<std::string>& transactionMessageVersion);

  // Length in user-perceived characters of UTF-8 text (combining marks, joiners, variation selectors and skin-tone
  // modifiers stay with the character before them).
  static size_t characterCount(const std::string& utf8);
};

}  // namespace pelora
