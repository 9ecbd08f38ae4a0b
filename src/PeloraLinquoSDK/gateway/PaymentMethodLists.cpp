/*
 * Reads the saved and offered payment-method lists entry by entry, so that one bad entry costs
 * only itself. It calls the entry readers directly, because the fromJson of the whole answer would
 * throw everything away on the first fault. A missing or overlong list is refused as a whole with
 * a logged reason; otherwise the readable entries are returned with a count of those skipped.
 */
#include "PeloraLinquoSDK/gateway/PaymentMethodLists.h"

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"
#include "PeloraLinquoSDK/records/PLLoggerUtils.h"

namespace pelora::methodlists {
namespace {

using nlohmann::json;

const char* kTag = "[Checkout][Lists]";

// True when every list inside an offered method stays within the bound (checked before the entry is read, so an
// oversized entry costs no copy).
bool nestedListsWithin(const json& method, std::size_t bound) {
  // A missing or non-array member passes here, since this check is about size alone; judging the
  // type is left to the entry's reader.
  auto within = [bound](const json* list) { return !list || !list->is_array() || list->size() <= bound; };
  if (!method.is_object()) return true;  // the reader refuses it
  if (!within(jsonutil::arrayAt(method, "paymentMethodDisplayName"))) return false;
  const json* fields = jsonutil::arrayAt(method, "fields");
  if (!within(fields)) return false;
  if (!fields) return true;
  for (const auto& field : *fields) {
    if (!within(jsonutil::arrayAt(field, "caption")) || !within(jsonutil::arrayAt(field, "listValues"))) return false;
  }
  return true;
}

// entryWithin runs before Entry::fromJson and gets the same bound as the outer list.
template <class List, class Entry, class Check>
Reading<List> read(const json& answer, const char* name, Check entryWithin) {
  Reading<List> out;
  // Read once, so a change of the setting midway cannot apply different limits within one answer.
  const std::size_t bound = GatewaySettings::maxPaymentMethodRows();
  const json* entries = jsonutil::member(answer, "paymentMethods");
  if (!entries || !entries->is_array()) {
    out.refusal = std::string(name) + ": \"paymentMethods\" is missing or not a list";
  } else if (entries->size() > bound) {
    out.refusal = std::string(name) + ": " + std::to_string(entries->size()) + " entries, more than " +
                  std::to_string(bound);
  }
  // On refusal the function returns before out.list is assigned, and no entry is read.
  if (!out.refusal.empty()) {
    PLLoggerUtils::log(kTag, out.refusal);
    return out;
  }
  List list;
  list.paymentMethods.reserve(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const json& entry = (*entries)[i];
    std::string fault;
    if (!entryWithin(entry, bound)) {
      fault = "a list inside it has more entries than " + std::to_string(bound);
    } else {
      try {
        list.paymentMethods.push_back(Entry::fromJson(entry));
        // A successful read jumps past the skip count and log line below, which all three kinds of
        // fault share.
        continue;
      } catch (const DecodingError& e) {
        fault = std::string(toString(e.kind())) + " at \"" + e.codingPath() + "\"";
      } catch (const std::exception&) {
        fault = "unreadable";
      }
    }
    ++out.skipped;
    // The index is the position in the gateway's array, not in the resulting list: if entry 1 of
    // three is left out, entry 2 ends up at position 1.
    PLLoggerUtils::log(kTag, std::string(name) + ": entry " + std::to_string(i) + " left out, " + fault);
  }
  // Set even when every entry was skipped or the array was empty, so an empty list stays distinct
  // from a refusal.
  out.list = std::move(list);
  return out;
}

}  // namespace

Reading<PLUPOsOutput> readSavedMethods(const json& answer) {
  // A saved method's record holds no lists, so there is nothing inside an entry to bound.
  return read<PLUPOsOutput, PLUPOsOutput::PaymentMethod>(answer, "saved methods",
                                                         [](const json&, std::size_t) { return true; });
}

Reading<PLAPMsOutput> readOfferedMethods(const json& answer) {
  return read<PLAPMsOutput, PLAPMsOutput::APM>(answer, "offered methods", nestedListsWithin);
}

}  // namespace pelora::methodlists
