// Finding a payment method's row in the checkout's lists, as the tests that open one do.
#pragma once

#include <optional>
#include <string>

#include "PeloraLinquoSDK/payment-ui/TableViewHandler.h"
#include "platform/ui/IndexPath.h"

namespace pelora::testsupport {

// The place of the first row titled `title`; none when the lists hold no such row.
inline std::optional<platform::IndexPath> checkoutRowTitled(const TableViewHandler& handler, const std::string& title) {
  for (int s = 0; s < static_cast<int>(handler.sections.size()); ++s)
    for (int r = 0; r < static_cast<int>(handler.sections[s].items.size()); ++r)
      if (handler.sections[s].items[r].title == title) return platform::IndexPath{s, r};
  return std::nullopt;
}

// The row at `at` (which must be in the lists).
inline const CheckoutMethodTableItem& checkoutRow(const TableViewHandler& handler, platform::IndexPath at) {
  return handler.sections[at.section].items[at.row];
}

}  // namespace pelora::testsupport
