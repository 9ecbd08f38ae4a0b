/*
 * Edits request objects by key path through two recursive walkers: one makes the levels it needs,
 * the other changes only what is already there. The public setters split the path and start a
 * walker at the first key. The host's parameters are merged separately, at most two levels deep,
 * and filterThreeD cuts a block down to a fixed list of keys.
 */
#include "PeloraLinquoSDK/flow/KeyPaths.h"

#include <array>
#include <string_view>

namespace pelora {
namespace {

using nlohmann::json;

// Takes the nested object out, edits it and puts it back, one key per level. Setting "a.b" to 1 on
// {"a": 5} replaces the 5 and gives {"a": {"b": 1}}. The key list must not be empty; keyPathList
// returns at least one piece.
void setAlongPath(json& object, const json& value, const std::vector<std::string>& keys, std::size_t index) {
  if (!object.is_object()) object = json::object();
  const std::string& key = keys[index];
  if (index + 1 == keys.size()) {
    object[key] = value;
    return;
  }
  json inner = json::object();
  auto it = object.find(key);
  if (it != object.end() && it->is_object()) inner = std::move(*it);
  setAlongPath(inner, value, keys, index + 1);
  object[key] = std::move(inner);
}

// Stops without a change at the first level that is missing or not an object. A present JSON null
// is stored as a value, while an absent optional erases the entry.
void setExisting(json& object, const std::optional<json>& value, const std::vector<std::string>& keys,
                 std::size_t index) {
  if (!object.is_object()) return;
  auto it = object.find(keys[index]);
  if (it == object.end()) return;
  if (index + 1 == keys.size()) {
    if (value) {
      *it = *value;
    } else {
      object.erase(it);
    }
    return;
  }
  if (!it->is_object()) return;
  setExisting(*it, value, keys, index + 1);
}

}  // namespace

std::vector<std::string> keyPathList(const std::string& keyPath) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = keyPath.find('.', start);
    if (dot == std::string::npos) {
      keys.push_back(keyPath.substr(start));
      return keys;
    }
    keys.push_back(keyPath.substr(start, dot - start));
    start = dot + 1;
  }
}

void mergeAdditionalParams(const json& additionalParams, json& request) {
  if (!additionalParams.is_object()) return;
  if (!request.is_object()) request = json::object();
  for (auto it = additionalParams.begin(); it != additionalParams.end(); ++it) {
    std::vector<std::string> pieces;
    // Empty pieces are dropped for counting only: "a." has one piece and is stored under "a."
    // itself, while ".a.b" sets b inside a.
    for (auto& piece : keyPathList(it.key())) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    if (pieces.size() == 1) {
      request[it.key()] = it.value();
    } else if (pieces.size() == 2) {
      json inner = json::object();
      auto found = request.find(pieces[0]);
      if (found != request.end() && found->is_object()) inner = std::move(*found);
      inner[pieces[1]] = it.value();
      request[pieces[0]] = std::move(inner);
    }
  }
}

void setValueForKeyPath(json& request, const std::optional<json>& value, const std::string& keyPath) {
  if (!value) return;
  setAlongPath(request, *value, keyPathList(keyPath), 0);
}

void setValueForExistingKeyPath(json& request, const std::optional<json>& value, const std::string& keyPath) {
  setExisting(request, value, keyPathList(keyPath), 0);
}

json addSdkInterfaceDefaults(json request) {
  setValueForKeyPath(request, json("01"), "paymentOption.card.threeD.sdk.appSdkInterface");
  setValueForKeyPath(request, json("05"), "paymentOption.card.threeD.sdk.appSdkUIType");
  return request;
}

json filterThreeD(const json& threeD) {
  // Keys outside this list, such as "v2supported" and "directoryServerId", do not reach the
  // request's block.
  static constexpr std::array<std::string_view, 10> kKept = {
      "version",  "v2AdditionalParams", "notificationURL", "merchantURL", "platformType",
      "browserDetails", "account", "acquirer", "sdk", "methodCompletionInd"};
  json kept = json::object();
  if (!threeD.is_object()) return kept;
  for (auto it = threeD.begin(); it != threeD.end(); ++it) {
    for (std::string_view key : kKept) {
      if (it.key() == key) {
        kept[it.key()] = it.value();
        break;
      }
    }
  }
  return kept;
}

}  // namespace pelora
