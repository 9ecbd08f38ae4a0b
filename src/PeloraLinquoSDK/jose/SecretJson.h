#pragma once
// JSON text of values that carry secrets (a private JWK, a plaintext CReq, a gateway request with card data).
//
// A JSON tree is copied, kept and dropped freely and its strings are never wiped, so a secret does not go into one:
// the tree holds a SecretSlot's placeholder instead, and only dumpSecret writes the secret itself, straight into
// wiping memory.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "PeloraLinquoSDK/jose/SecretBytes.h"
#include "PeloraLinquoSDK/jose/SecretText.h"

namespace pelora {

// One secret text standing in a JSON tree under a placeholder text, for as long as the slot lives. Thread-safe; not
// copyable (share it through std::shared_ptr).
class SecretSlot {
 public:
  explicit SecretSlot(SecretText value);
  ~SecretSlot();
  SecretSlot(const SecretSlot&) = delete;
  SecretSlot& operator=(const SecretSlot&) = delete;

  // The text to put in the tree where the secret goes. Unique to this slot within the process.
  const std::string& placeholder() const { return placeholder_; }
  const SecretText& value() const { return value_; }

 private:
  std::string placeholder_;
  SecretText value_;
};

// The compact JSON text of `value` (as dump() writes it), in wiping memory, with every live slot's placeholder
// replaced by the slot's text. The writer's own buffers never see a secret. Throws the JSON writer's error where
// dump() would (text that is not UTF-8), and for a placeholder whose slot is gone.
SecretBytes dumpSecret(const nlohmann::json& value);

// Moves the string found under each of `keys`, at any depth of `tree`, into a new slot (appended to `slots`) and
// puts the slot's placeholder in its place. The tree's own copy is wiped before it is dropped.
void sealSecrets(nlohmann::json& tree, std::initializer_list<const char*> keys,
                 std::vector<std::shared_ptr<const SecretSlot>>& slots);

}  // namespace pelora
