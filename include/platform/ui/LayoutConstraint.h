// Layout constraints, recorded and never solved: tests read back what the code asked for.
//
// A constraint says first.attr1 <relation> second.attr2 * multiplier + constant (or first.attr1 <relation> constant).
// Activating one records it on its first item's view (which keeps it alive) and, weakly, on the second item's view;
// View::constraints() lists what is active around a view. Main thread only, like every view.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/Export.h"

namespace pelora::platform {

class View;
class LayoutConstraint;

enum class LayoutAttribute { notAnAttribute, top, bottom, leading, trailing, left, right, width, height, centerX, centerY };
enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };
// A view's own edges, or one of its guides.
enum class LayoutGuideKind { none, safeArea, margins };

namespace LayoutPriority {
constexpr float required = 1000;
constexpr float almostRequired = 999;
constexpr float defaultHigh = 750;
constexpr float defaultLow = 250;
constexpr float fittingSizeLevel = 50;
}  // namespace LayoutPriority

PELORA_EXPORT const char* toString(LayoutAttribute attribute);
PELORA_EXPORT const char* toString(LayoutRelation relation);

// A view or one of its layout guides. Holds the view weakly: constraints never keep views alive.
struct PELORA_EXPORT LayoutItem {
  std::weak_ptr<View> view;
  LayoutGuideKind guide = LayoutGuideKind::none;

  std::shared_ptr<View> lockView() const { return view.lock(); }
  // True when this is `v` itself (guide none) or, with a guide given, that guide of `v`.
  bool is(const std::shared_ptr<View>& v, LayoutGuideKind kind = LayoutGuideKind::none) const;
};

// One edge, centre or dimension of a layout item. Mixing axes (a horizontal anchor with a vertical one, or a position
// with a dimension) throws std::invalid_argument, as it would not compile on the phone platform.
class PELORA_EXPORT LayoutAnchor {
 public:
  LayoutAnchor(LayoutItem item, LayoutAttribute attribute) : item_(std::move(item)), attribute_(attribute) {}

  const LayoutItem& item() const { return item_; }
  LayoutAttribute attribute() const { return attribute_; }

  // Inactive constraints; activate them with LayoutConstraint::activate or setActive(true).
  std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  // Dimensions only: first = other * multiplier + constant.
  std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double multiplier, double constant) const;
  std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const;
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const;
  std::shared_ptr<LayoutConstraint> constraint(LayoutRelation relation, const LayoutAnchor& other, double multiplier,
                                               double constant) const;

 private:
  LayoutItem item_;
  LayoutAttribute attribute_;
};

class PELORA_EXPORT LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  // Prefer the anchors; this is the general form. `second` absent means a constant.
  static std::shared_ptr<LayoutConstraint> make(LayoutItem first, LayoutAttribute firstAttribute,
                                                LayoutRelation relation, std::optional<LayoutItem> second,
                                                LayoutAttribute secondAttribute, double multiplier, double constant);
  ~LayoutConstraint();

  static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  const LayoutItem& firstItem() const { return first_; }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutRelation relation() const { return relation_; }
  const std::optional<LayoutItem>& secondItem() const { return second_; }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  double multiplier() const { return multiplier_; }

  double constant() const { return constant_; }
  void setConstant(double constant) { constant_ = constant; }
  float priority() const { return priority_; }
  void setPriority(float priority) { priority_ = priority; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  bool isActive() const { return active_; }
  // Activating a constraint whose first view is gone does nothing.
  void setActive(bool active);

  // Order of creation, process-wide; View::constraints() lists in this order.
  uint64_t sequence() const { return sequence_; }

  // "a.top == b.top * 1 + 10 @1000" with views named by accessibility identifier (or "view"), for messages.
  std::string describe() const;

 private:
  LayoutConstraint() = default;
  LayoutItem first_;
  LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
  LayoutRelation relation_ = LayoutRelation::equal;
  std::optional<LayoutItem> second_;
  LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
  double multiplier_ = 1;
  double constant_ = 0;
  float priority_ = LayoutPriority::required;
  std::string identifier_;
  bool active_ = false;
  uint64_t sequence_ = 0;
  friend class View;
};

}  // namespace pelora::platform
