/*
 * Builds a compile-time table of adapter factories indexed by view kind; a kind outside it gets
 * the ViewKind::view factory.
 */
#include <array>
#include <utility>

#include "platform/gtk/adapters/Adapters.h"

namespace pelora::platform {
namespace {

// Counts on paymentButton being the last kind: one declared after it would fall outside the table.
constexpr size_t kindCount = static_cast<size_t>(ViewKind::paymentButton) + 1;

template <size_t... I>
constexpr std::array<AdapterFactory, kindCount> factories(std::index_sequence<I...>) {
  return {makeAdapter<static_cast<ViewKind>(I)>...};
}

constexpr auto registry = factories(std::make_index_sequence<kindCount>());

}  // namespace

AdapterFactory adapterFactoryFor(ViewKind kind) {
  auto index = static_cast<size_t>(kind);
  return index < registry.size() ? registry[index] : makeAdapter<ViewKind::view>;
}

}  // namespace pelora::platform
