/*
 * Builds layout constraints from pairs of anchors or from an anchor and a constant, and switches
 * them on and off. The anchor methods check that the attributes fit together and then hand over to
 * LayoutConstraint::make, which fills in the object and numbers it. A new constraint is not yet
 * listed with any view; setActive does that, putting a strong reference in the first item's view
 * and a weak one in the second's. Items refer to views weakly, so code here must lock a view and
 * expect that it may be gone.
 */
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>
#include <atomic>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "platform/ui/View.h"

namespace pelora::platform {
namespace {

enum class AnchorKind { xAxis, yAxis, dimension, none };

// Sorts attributes into groups that may be related to each other. Leading and left share a group,
// so they can be combined, while leading and width can't; notAnAttribute falls through to none,
// which constraint() refuses.
AnchorKind kindOf(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::leading:
    case LayoutAttribute::trailing:
    case LayoutAttribute::left:
    case LayoutAttribute::right:
    case LayoutAttribute::centerX:
      return AnchorKind::xAxis;
    case LayoutAttribute::top:
    case LayoutAttribute::bottom:
    case LayoutAttribute::centerY:
      return AnchorKind::yAxis;
    case LayoutAttribute::width:
    case LayoutAttribute::height:
      return AnchorKind::dimension;
    case LayoutAttribute::notAnAttribute:
      break;
  }
  return AnchorKind::none;
}

// Source of each constraint's sequence number, starting at 1; atomic so that constraints made on
// different threads still get distinct, increasing numbers.
std::atomic<uint64_t> nextSequence{1};

// Name used by describe(): the view's accessibility identifier, "view" when that is empty, or
// "(gone)" once the view has been destroyed. A guide adds its suffix in all three cases.
std::string nameOf(const LayoutItem& item) {
  std::string name = "(gone)";
  if (auto v = item.lockView()) name = v->accessibilityIdentifier().empty() ? "view" : v->accessibilityIdentifier();
  if (item.guide == LayoutGuideKind::safeArea) name += ".safeArea";
  if (item.guide == LayoutGuideKind::margins) name += ".margins";
  return name;
}

}  // namespace

const char* toString(LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
    case LayoutAttribute::notAnAttribute: break;
  }
  return "none";
}

const char* toString(LayoutRelation relation) {
  switch (relation) {
    case LayoutRelation::lessThanOrEqual: return "<=";
    case LayoutRelation::equal: return "==";
    case LayoutRelation::greaterThanOrEqual: return ">=";
  }
  return "?";
}

// The null check matters: an expired item locks to null and would otherwise compare equal to a
// null v.
bool LayoutItem::is(const std::shared_ptr<View>& v, LayoutGuideKind kind) const {
  return v && guide == kind && view.lock() == v;
}

// Shared path of the anchor-to-anchor methods. Both attributes must be of the same kind and not
// none, so top with bottom passes and top with width throws.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraint(LayoutRelation relation, const LayoutAnchor& other,
                                                           double multiplier, double constant) const {
  AnchorKind mine = kindOf(attribute_), theirs = kindOf(other.attribute_);
  if (mine == AnchorKind::none || mine != theirs) {
    throw std::invalid_argument(std::string("layout anchors of different kinds: ") + toString(attribute_) + " and " +
                                toString(other.attribute_));
  }
  // Scaling is accepted for widths and heights only; a position must come with a multiplier of
  // exactly 1.
  if (mine != AnchorKind::dimension && multiplier != 1) {
    throw std::invalid_argument("a multiplier applies to dimension anchors only");
  }
  return LayoutConstraint::make(item_, attribute_, relation, other.item_, other.attribute_, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double constant) const {
  return constraint(LayoutRelation::equal, other, 1, constant);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& other,
                                                                               double constant) const {
  return constraint(LayoutRelation::greaterThanOrEqual, other, 1, constant);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& other,
                                                                            double constant) const {
  return constraint(LayoutRelation::lessThanOrEqual, other, 1, constant);
}
// The overload for proportional sizes: a multiplier of 0.5 and a constant of 8 mean half the other
// dimension plus 8. On position anchors any multiplier but 1 throws.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double multiplier,
                                                                  double constant) const {
  return constraint(LayoutRelation::equal, other, multiplier, constant);
}

namespace {
// Makes a constraint without a second item, marked by nullopt and notAnAttribute. Only width and
// height have a meaning as a bare number, so a position attribute throws.
std::shared_ptr<LayoutConstraint> constantConstraint(const LayoutItem& item, LayoutAttribute attribute,
                                                     LayoutRelation relation, double constant) {
  if (kindOf(attribute) != AnchorKind::dimension) {
    throw std::invalid_argument(std::string("a constant needs a dimension anchor, not ") + toString(attribute));
  }
  return LayoutConstraint::make(item, attribute, relation, std::nullopt, LayoutAttribute::notAnAttribute, 1,
                                constant);
}
}  // namespace

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const {
  return constantConstraint(item_, attribute_, LayoutRelation::equal, constant);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualToConstant(double constant) const {
  return constantConstraint(item_, attribute_, LayoutRelation::greaterThanOrEqual, constant);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualToConstant(double constant) const {
  return constantConstraint(item_, attribute_, LayoutRelation::lessThanOrEqual, constant);
}

// Does no checking of its own: the kind and multiplier rules are enforced by the anchor methods,
// so a direct caller has to keep them itself.
std::shared_ptr<LayoutConstraint> LayoutConstraint::make(LayoutItem first, LayoutAttribute firstAttribute,
                                                         LayoutRelation relation, std::optional<LayoutItem> second,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
  std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
  c->first_ = std::move(first);
  c->firstAttribute_ = firstAttribute;
  c->relation_ = relation;
  c->second_ = std::move(second);
  c->secondAttribute_ = secondAttribute;
  c->multiplier_ = multiplier;
  c->constant_ = constant;
  c->sequence_ = nextSequence.fetch_add(1);
  return c;
}

LayoutConstraint::~LayoutConstraint() = default;

// Null entries are skipped, and the rest are switched one at a time in the order of the vector.
void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints)
    if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints)
    if (c) c->setActive(false);
}

// Repeating the current state does nothing, so a constraint is never listed twice with its owner.
// Activation fails silently when the first item's view is gone, leaving active_ false.
void LayoutConstraint::setActive(bool active) {
  if (active == active_) return;
  auto owner = first_.lockView();
  auto other = second_ ? second_->lockView() : nullptr;
  // Keeps this object alive to the end of the method, since erasing it from owned_ below may drop
  // the last other reference.
  auto self = shared_from_this();
  if (active) {
    if (!owner) return;
    active_ = true;
    owner->owned_.push_back(self);
    // Only a different view needs the back reference; a constraint between two attributes of one
    // view is already in its owned_.
    if (other && other != owner) other->referencing_.push_back(self);
    return;
  }
  active_ = false;
  if (owner) std::erase(owner->owned_, self);
  if (other) {
    // Expired entries left by destroyed constraints are swept out in the same pass.
    std::erase_if(other->referencing_, [&](const std::weak_ptr<LayoutConstraint>& w) {
      auto p = w.lock();
      return !p || p == self;
    });
  }
}

// Gives text such as "a.width == b.width * 0.5 + 8 @" followed by the priority. A multiplier of 1
// is left out, a negative constant appears as "+ -8", and without a second item only the constant
// follows the relation.
std::string LayoutConstraint::describe() const {
  std::ostringstream out;
  out.imbue(std::locale::classic());  // "0.5" whatever locale the host made global
  out << nameOf(first_) << '.' << toString(firstAttribute_) << ' ' << toString(relation_) << ' ';
  if (second_) {
    out << nameOf(*second_) << '.' << toString(secondAttribute_);
    if (multiplier_ != 1) out << " * " << multiplier_;
    out << " + " << constant_;
  } else {
    out << constant_;
  }
  out << " @" << priority_;
  return out.str();
}

}  // namespace pelora::platform
