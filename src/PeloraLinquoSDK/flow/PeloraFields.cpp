/*
 * Keeps the card fields' customization and set-up mark in one process-wide state behind a mutex,
 * and creates credit card fields from it. setup has to run before createCreditCardField, and a
 * customization must be present by then. setup also hands its values to PeloraLinquo, while
 * setCustomization changes only the state kept here.
 */
#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

#include <mutex>

namespace pelora {
namespace {

struct FieldsState {
  std::mutex mutex;
  std::shared_ptr<PeloraFieldCustomization> customization;
  bool isSetUp = false;
};

// Created on first use and never deleted, so it can still be used while other static objects are
// being destroyed.
FieldsState& state() {
  static auto* const s = new FieldsState();
  return *s;
}

}  // namespace

void PeloraFields::setup(PeloraLinquo::Environment environment,
                         std::shared_ptr<PeloraFieldCustomization> customization) {
  // Runs before the lock is taken, so this mutex is not held while PeloraLinquo takes its own.
  PeloraLinquo::setEnvironment(environment, customization);
  std::lock_guard lock(state().mutex);
  state().customization = std::move(customization);
  state().isSetUp = true;
}

std::shared_ptr<PeloraFieldCustomization> PeloraFields::customization() {
  std::lock_guard lock(state().mutex);
  return state().customization;
}

void PeloraFields::setCustomization(std::shared_ptr<PeloraFieldCustomization> customization) {
  std::lock_guard lock(state().mutex);
  state().customization = std::move(customization);
}

// Both conditions are needed, because setCustomization can store a customization before setup or
// clear it afterwards. The pointer is copied under the lock and the field is created after it is
// released.
std::shared_ptr<PeloraCreditCardField> PeloraFields::createCreditCardField() {
  std::shared_ptr<PeloraFieldCustomization> customization;
  {
    std::lock_guard lock(state().mutex);
    if (!state().isSetUp || !state().customization) throw PLFailure::notSetup();
    customization = state().customization;
  }
  return PeloraCreditCardField::create(std::move(customization));
}

void resetPeloraFieldsForTesting() {
  std::lock_guard lock(state().mutex);
  state().customization.reset();
  state().isSetUp = false;
}

}  // namespace pelora
