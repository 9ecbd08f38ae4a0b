/*
 * Reads the list of offered payment methods from JSON into plain records, working from the answer
 * down through methods and fields to captions and list choices. Each level first insists on an
 * object, then reads its members; a fault at any depth leaves as an exception through all the
 * levels above.
 */
#include "PeloraLinquoSDK/gateway/PLAPMsOutput.h"

#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

using namespace jsonutil;

namespace {

// Reads the elements in order, each under a label of key and index such as "fields.2". The vector
// is local, so a throwing element discards those already read.
template <class T>
std::vector<T> readList(const nlohmann::json& array, const std::string& key) {
  std::vector<T> out;
  out.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    out.push_back(nested(key + "." + std::to_string(i), [&] { return T::fromJson(array[i]); }));
  }
  return out;
}

}  // namespace

PLAPMsOutput::Caption PLAPMsOutput::Caption::fromJson(const nlohmann::json& j) {
  expectObject(j);
  return Caption{requireString(j, "language"), requireString(j, "message")};
}

PLAPMsOutput::ListValue PLAPMsOutput::ListValue::fromJson(const nlohmann::json& j) {
  expectObject(j);
  return ListValue{requireString(j, "code"), requireString(j, "caption")};
}

PLAPMsOutput::Field PLAPMsOutput::Field::fromJson(const nlohmann::json& j) {
  expectObject(j);
  Field f;
  f.name = requireString(j, "name");
  f.type = requireString(j, "type");
  f.caption = readList<Caption>(requireArray(j, "caption"), "caption");
  // An absent list leaves listValues unset, whereas an empty array gives a present but empty
  // vector.
  if (const auto* values = optionalArray(j, "listValues")) f.listValues = readList<ListValue>(*values, "listValues");
  return f;
}

PLAPMsOutput::APM PLAPMsOutput::APM::fromJson(const nlohmann::json& j) {
  expectObject(j);
  APM m;
  m.paymentMethod = requireString(j, "paymentMethod");
  m.paymentMethodDisplayName =
      readList<Caption>(requireArray(j, "paymentMethodDisplayName"), "paymentMethodDisplayName");
  m.logoURL = optionalString(j, "logoURL");
  m.fields = readList<Field>(requireArray(j, "fields"), "fields");
  return m;
}

PLAPMsOutput PLAPMsOutput::fromJson(const nlohmann::json& j) {
  expectObject(j);
  PLAPMsOutput out;
  out.paymentMethods = readList<APM>(requireArray(j, "paymentMethods"), "paymentMethods");
  return out;
}

}  // namespace pelora
