// Editing of gateway request objects by dotted key path: the host's additional parameters, the SDK interface
// defaults, removal of nested objects and the kept-key filter of the 3-D Secure block. Never throws, never fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelora {

// Splits a key path at every "." keeping empty pieces ("a..b" -> a, "", b; "" -> one empty key).
std::vector<std::string> keyPathList(const std::string& keyPath);

// Merges the host's additional parameters into `request`. A key without a dot after dropping empty pieces is stored
// as written; two pieces set the inner key inside the outer object (made when missing or not an object); none, or
// three and more pieces, are not merged.
void mergeAdditionalParams(const nlohmann::json& additionalParams, nlohmann::json& request);

// Sets `value` at `keyPath`, making missing levels (a non-object on the way is replaced). An absent value: no change.
void setValueForKeyPath(nlohmann::json& request, const std::optional<nlohmann::json>& value, const std::string& keyPath);

// Replaces (present value) or removes (absent value) the entry at `keyPath` when every level exists; never makes a
// level.
void setValueForExistingKeyPath(nlohmann::json& request, const std::optional<nlohmann::json>& value,
                                const std::string& keyPath);

// Sets "paymentOption.card.threeD.sdk.appSdkInterface" = "01" and "...appSdkUIType" = "05".
nlohmann::json addSdkInterfaceDefaults(nlohmann::json request);

// Keeps only the entries of the 3-D Secure block the gateway takes.
nlohmann::json filterThreeD(const nlohmann::json& threeD);

}  // namespace pelora
