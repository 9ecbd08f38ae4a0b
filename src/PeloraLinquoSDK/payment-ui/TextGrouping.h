// Grouping of typed digits for display (card numbers in fours, expiries as MM/YY) and small view helpers of the
// card field and checkout screens.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/jose/SecretText.h"

#include "platform/ui/View.h"

namespace pelora {

// Receives one group (its characters) and its 1-based number; a text returned replaces the whole result.
using GroupOverride = std::function<std::optional<std::string>(const std::string& group, int number)>;

// Cuts `text` into groups of `groupSize` characters (code points; the last may be shorter) and joins them with
// `separator`. Before each group the override (when given) is asked; its text, when it returns one, is the whole
// result. With `trailingSeparator`, when `text` is not empty and its character count is a multiple of `groupSize`
// and below `maxLength`, one more separator is appended. Never shortens the text. `groupSize` below 1 counts as 1.
std::string formatInGroups(const std::string& text, const std::string& separator, std::size_t groupSize,
                           std::size_t maxLength, bool trailingSeparator, const GroupOverride& groupOverride = nullptr);

// The ASCII digits of `text`, in wiping memory: what the card boxes pass around while a person types.
SecretText secretDigits(std::string_view text);
// How many ASCII digits `text` holds.
std::size_t digitCount(std::string_view text);
// `digits` (ASCII) in groups of `groupSize` joined by `separator`, in wiping memory: the card number as its box shows
// it. `groupSize` below 1 counts as 1.
SecretText secretGroups(std::string_view digits, std::string_view separator, std::size_t groupSize);

// For expiries: a first group whose first character is neither "0" nor "1" becomes "0" + that character + "/".
std::optional<std::string> expiryFirstGroupOverride(const std::string& group, int number);

// The first view below `view` (depth first, in subview order, `view` itself included) that is the first responder.
std::shared_ptr<platform::View> findFirstResponder(const std::shared_ptr<platform::View>& view);
// A plain view that stretches in stacks: hugging and compression resistance 250 on both axes, a required height of 1.
std::shared_ptr<platform::View> makeFlexibleSpacer();
// A plain view of a fixed height: vertical hugging and compression resistance 750, a required height.
std::shared_ptr<platform::View> makeFixedSpacer(double height);

}  // namespace pelora
