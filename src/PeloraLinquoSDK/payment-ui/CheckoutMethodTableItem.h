// The checkout table's model: the five row kinds, the rows with their shared per-row state, and the sections.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "PeloraLinquoSDK/gateway/PLAPMsOutput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsOutput.h"

namespace pelora {

class InputIndexable;

// Row kinds; the raw value is the reuse identifier of the row's cell class.
enum class ItemType { generic, card, applePay, upoCard, dynamic };

inline constexpr ItemType allItemTypes[] = {ItemType::generic, ItemType::card, ItemType::applePay, ItemType::upoCard,
                                            ItemType::dynamic};
const char* rawValue(ItemType type);
std::optional<ItemType> itemTypeFromRawValue(const std::string& raw);

struct CheckoutMethodTableItem {
  // Shared by every copy of the item: the row is expanded, and what its cell last reported.
  class State {
   public:
    bool isSelected = false;
    std::shared_ptr<InputIndexable> input;
  };
  // The gateway record behind the row: a merchant method, a saved method, or nothing (card and wallet rows).
  using Data = std::variant<std::monostate, PLAPMsOutput::APM, PLUPOsOutput::PaymentMethod>;

  std::string title;
  ItemType itemType = ItemType::generic;
  std::optional<std::string> iconURL;  // a kit image name when useLocalImage, else a logo address
  std::optional<std::string> iconName;  // what the icon shows, when the title does not say it (a card's brand)
  std::optional<std::string> amount;
  std::optional<std::string> currency;
  std::optional<std::int64_t> upoId;
  std::shared_ptr<State> state = std::make_shared<State>();
  Data data;
  bool useLocalImage = false;

  const PLAPMsOutput::APM* merchantMethod() const { return std::get_if<PLAPMsOutput::APM>(&data); }
  const PLUPOsOutput::PaymentMethod* savedMethod() const { return std::get_if<PLUPOsOutput::PaymentMethod>(&data); }
};

struct CheckoutMethodsSection {
  std::string title;
  std::vector<CheckoutMethodTableItem> items;
};

}  // namespace pelora
