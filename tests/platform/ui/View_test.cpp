/*
 * Checks the view tree and the layout constraints between views. A parent owns its subviews, while
 * the links up to the parent and from constraints to views own nothing, which the tests show by
 * dropping pointers and watching weak ones expire. Constraints start inactive, appear on the views
 * they join once activated, and are deactivated when a view is removed from the tree that they
 * reach into. No layout is computed: the tests compare what was recorded.
 */
#include <gtest/gtest.h>

#include "platform/ui/View.h"

namespace pelora::platform {
namespace {

TEST(View, TreeOwnershipAndWeakParent) {
  auto root = View::make();
  auto child = View::make();
  std::weak_ptr<View> weakChild = child;
  root->addSubview(child);
  EXPECT_EQ(child->superview(), root);
  ASSERT_EQ(root->subviews().size(), 1u);

  auto other = View::make();
  other->addSubview(child);  // moves
  EXPECT_TRUE(root->subviews().empty());
  EXPECT_EQ(child->superview(), other);

  // No cycles: a view can't take itself or an ancestor as subview.
  child->addSubview(other);
  // Both refusals are silent: nothing is thrown and the tree stays as it was.
  child->addSubview(child);
  EXPECT_TRUE(child->subviews().empty());

  std::weak_ptr<View> weakOther = other;
  // After this the child lives on through other alone, and dropping other must free both. A strong
  // link from child to parent would keep the pair alive.
  child.reset();
  other.reset();
  EXPECT_TRUE(weakOther.expired());
  EXPECT_TRUE(weakChild.expired());  // the parent link never kept anything alive
}

TEST(View, InsertOrderAndTags) {
  auto root = View::make();
  auto a = View::make(), b = View::make(), c = View::make();
  root->addSubview(a);
  root->addSubview(b);
  // Index 0 is the back of the stack and the end of the list is the front, so bringing c to the
  // front turns c, a, b into a, b, c.
  root->insertSubview(c, 0);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
  root->bringSubviewToFront(c);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));
  b->setTag(7);
  EXPECT_EQ(root->viewWithTag(7), b);
  EXPECT_EQ(root->viewWithTag(8), nullptr);
  b->removeFromSuperview();
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_EQ(root->subviews().size(), 2u);
}

TEST(View, EffectiveVisibilityFollowsAncestors) {
  auto root = View::make();
  auto mid = View::make();
  auto leaf = View::make();
  root->addSubview(mid);
  mid->addSubview(leaf);
  EXPECT_TRUE(leaf->isEffectivelyVisible());
  // The leaf's own flags don't change in this test. The answer comes from the views above it, and
  // a single hidden or fully transparent one is enough.
  mid->setHidden(true);
  EXPECT_FALSE(leaf->isEffectivelyVisible());
  mid->setHidden(false);
  root->setAlpha(0);
  EXPECT_FALSE(leaf->isEffectivelyVisible());
  // Alpha is clamped, so 3 is stored as 1 and the leaf can be seen again.
  root->setAlpha(3);
  EXPECT_EQ(root->alpha(), 1);
  EXPECT_TRUE(leaf->isEffectivelyVisible());
}

TEST(View, AppearanceDefaults) {
  View v;
  EXPECT_TRUE(v.translatesAutoresizingMaskIntoConstraints());
  EXPECT_FALSE(v.backgroundColor());
  EXPECT_TRUE(v.isUserInteractionEnabled());
  v.setFrame(Rect(10, 20, 30, 40));
  // Bounds take their size from the frame but start at zero, because they are in the view's own
  // coordinates.
  EXPECT_EQ(v.bounds(), Rect(0, 0, 30, 40));
  v.layer().cornerRadius = 4;
  v.setClipsToBounds(true);
  // Clipping is kept in the layer, so the setter on the view and the layer's field show the same
  // state.
  EXPECT_TRUE(v.layer().masksToBounds);
}

TEST(LayoutConstraint, RecordsWhatWasAsked) {
  auto parent = View::make();
  auto child = View::make();
  parent->addSubview(child);

  auto top = child->topAnchor().constraintEqualTo(parent->topAnchor(), 10);
  // The multiplier comes before the constant: the child's width is half the parent's minus 4, so
  // 46 for a parent 100 wide.
  auto width = child->widthAnchor().constraintEqualTo(parent->widthAnchor(), 0.5, -4);
  auto height = child->heightAnchor().constraintGreaterThanOrEqualToConstant(44);
  // Starts from the parent's anchor on purpose, which makes the parent the first item:
  // parent.right = child.right + 10.
  auto right = parent->rightAnchor().constraintEqualTo(child->rightAnchor(), 10);
  EXPECT_FALSE(top->isActive());
  // An inactive constraint isn't listed on its views, so creating one has no effect until it is
  // activated.
  EXPECT_TRUE(child->constraints().empty());

  LayoutConstraint::activate({top, width, height, right});
  EXPECT_TRUE(top->firstItem().is(child));
  EXPECT_EQ(top->firstAttribute(), LayoutAttribute::top);
  EXPECT_TRUE(top->secondItem()->is(parent));
  EXPECT_EQ(top->relation(), LayoutRelation::equal);
  EXPECT_EQ(top->constant(), 10);
  EXPECT_EQ(width->multiplier(), 0.5);
  EXPECT_EQ(height->relation(), LayoutRelation::greaterThanOrEqual);
  EXPECT_FALSE(height->secondItem());
  EXPECT_EQ(top->priority(), LayoutPriority::required);

  // Listed on both items, in creation order.
  EXPECT_EQ(child->constraints(), (std::vector<std::shared_ptr<LayoutConstraint>>{top, width, height, right}));
  // The height constraint compares with a plain number and has no second item, so the parent
  // doesn't list it. Of the other three the parent owns just the one in which it is the first
  // item.
  EXPECT_EQ(parent->constraints(), (std::vector<std::shared_ptr<LayoutConstraint>>{top, width, right}));
  EXPECT_EQ(parent->ownedConstraints(), (std::vector<std::shared_ptr<LayoutConstraint>>{right}));

  // Deactivating takes the constraint off both views at once: 4 becomes 3 on the child and 3
  // becomes 2 on the parent.
  top->setActive(false);
  EXPECT_EQ(child->constraints().size(), 3u);
  EXPECT_EQ(parent->constraints().size(), 2u);
}

TEST(LayoutConstraint, GuidesAndDescription) {
  auto parent = View::make();
  auto child = View::make();
  parent->addSubview(child);
  child->setAccessibilityIdentifier("child");
  parent->setAccessibilityIdentifier("parent");
  auto c = child->bottomAnchor().constraintLessThanOrEqualTo(parent->safeAreaLayoutGuide().bottomAnchor(), -8);
  c->setPriority(LayoutPriority::defaultHigh);
  c->setActive(true);
  // A guide belongs to a view but isn't the same item: matching the safe area needs the guide
  // kind, and the bare parent doesn't match. The constraint is still listed on the parent.
  EXPECT_TRUE(c->secondItem()->is(parent, LayoutGuideKind::safeArea));
  EXPECT_FALSE(c->secondItem()->is(parent));
  EXPECT_EQ(parent->constraints().size(), 1u);
  EXPECT_EQ(c->describe(), "child.bottom <= parent.safeArea.bottom + -8 @750");
}

TEST(LayoutConstraint, MixedAxesAreRefused) {
  auto a = View::make(), b = View::make();
  // Anchors fall into horizontal positions, vertical positions and sizes, and a constraint has to
  // stay within one group. The error comes when the constraint is made, before any activation.
  EXPECT_THROW(a->topAnchor().constraintEqualTo(b->leftAnchor()), std::invalid_argument);
  EXPECT_THROW(a->widthAnchor().constraintEqualTo(b->centerXAnchor()), std::invalid_argument);
  // A position has no meaning as a bare number, unlike a width or height, so it needs a second
  // anchor.
  EXPECT_THROW(a->topAnchor().constraintEqualToConstant(4), std::invalid_argument);
  EXPECT_THROW(a->leftAnchor().constraintEqualTo(b->leftAnchor(), 2, 0), std::invalid_argument);
  // Leading and centre x are different attributes but both horizontal positions, so they may be
  // combined.
  EXPECT_NO_THROW(a->leadingAnchor().constraintEqualTo(b->centerXAnchor()));
}

TEST(LayoutConstraint, RemovingASubtreeDropsConstraintsThatLeaveIt) {
  auto root = View::make();
  auto box = View::make();
  auto inner = View::make();
  root->addSubview(box);
  box->addSubview(inner);
  auto toRoot = box->topAnchor().constraintEqualTo(root->topAnchor());
  // Begins at root and ends at a view two levels down, so removal has to look at both items of a
  // constraint and at the whole subtree, not just at the box.
  auto innerToRoot = root->bottomAnchor().constraintEqualTo(inner->bottomAnchor());
  auto inside = inner->leftAnchor().constraintEqualTo(box->leftAnchor());
  auto own = box->heightAnchor().constraintEqualToConstant(20);
  LayoutConstraint::activate({toRoot, innerToRoot, inside, own});

  // What crosses the border between box and root is switched off; what stays within the removed
  // subtree remains active, so the box can be added elsewhere with its inner layout intact.
  box->removeFromSuperview();
  EXPECT_FALSE(toRoot->isActive());
  EXPECT_FALSE(innerToRoot->isActive());
  EXPECT_TRUE(inside->isActive());
  EXPECT_TRUE(own->isActive());
  EXPECT_TRUE(root->constraints().empty());
}

TEST(LayoutConstraint, ViewsAreNotKeptAliveByConstraints) {
  auto parent = View::make();
  std::weak_ptr<View> weakChild;
  std::shared_ptr<LayoutConstraint> kept;
  {
    auto child = View::make();
    weakChild = child;
    parent->addSubview(child);
    kept = child->leftAnchor().constraintEqualTo(parent->leftAnchor());
    kept->setActive(true);
    // Removal gives up the parent's ownership, so the local pointer is the last one and the view
    // dies at the end of the block, even though kept still refers to it.
    child->removeFromSuperview();
  }
  EXPECT_TRUE(weakChild.expired());
  EXPECT_FALSE(kept->isActive());
  EXPECT_TRUE(parent->constraints().empty());
  kept->setActive(true);  // first view gone: nothing happens
  EXPECT_FALSE(kept->isActive());
}

}  // namespace
}  // namespace pelora::platform
