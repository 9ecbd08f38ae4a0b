/*
 * Searches a view tree by text, title or identifier, and follows chains of presented controllers.
 * The searches pass a callback to forEach() and keep the first match in depth-first order, though
 * the walk still visits the rest of the tree. shownText() decides what counts as a view's text for
 * findByText(), texts() and describeTree(). Hidden views are searched like others, since
 * isHidden() is read only for the description.
 */
#include "platform/ui/ViewFinder.h"

#include <sstream>
#include <typeinfo>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace pelora::platform {
namespace {

// Gives none for other kinds of view. A secure field holding "abcd" gives "****", so its real
// entry can't be searched for or printed.
std::optional<std::string> shownText(const std::shared_ptr<View>& v) {
  if (auto b = std::dynamic_pointer_cast<Button>(v)) return b->currentTitle();
  if (auto l = std::dynamic_pointer_cast<Label>(v)) return l->text();
  if (auto f = std::dynamic_pointer_cast<TextField>(v)) {
    // Secure entries stay hidden, as on screen.
    return f->isSecureTextEntry() ? std::string(utf8::length(f->text()), '*') : std::string(f->text());
  }
  return std::nullopt;
}

// Looks at the direct superview only. Skipping these parts keeps a button's title from being
// reported a second time by a label inside it.
bool isButtonPart(const std::shared_ptr<View>& v) {
  return std::dynamic_pointer_cast<Button>(v->superview()) != nullptr;
}

}  // namespace

void ViewFinder::forEach(const std::shared_ptr<View>& root,
                         const std::function<void(const std::shared_ptr<View>&)>& fn) {
  if (!root) return;
  fn(root);
  // Walks a copy of the list, so `fn` may add or remove subviews. The copy is taken after
  // fn(root), so children added by that call are visited.
  for (auto& s : std::vector(root->subviews())) forEach(s, fn);
}

std::shared_ptr<Label> ViewFinder::findLabel(const std::shared_ptr<View>& root, const std::string& text) {
  std::shared_ptr<Label> found;
  forEach(root, [&](const std::shared_ptr<View>& v) {
    auto l = std::dynamic_pointer_cast<Label>(v);
    if (!found && l && l->text() == text && !isButtonPart(v)) found = l;
  });
  return found;
}

std::shared_ptr<Button> ViewFinder::findButton(const std::shared_ptr<View>& root, const std::string& title) {
  std::shared_ptr<Button> found;
  forEach(root, [&](const std::shared_ptr<View>& v) {
    auto b = std::dynamic_pointer_cast<Button>(v);
    if (!found && b && b->currentTitle() == title) found = b;
  });
  return found;
}

std::shared_ptr<View> ViewFinder::findByText(const std::shared_ptr<View>& root, const std::string& text) {
  std::shared_ptr<View> found;
  forEach(root, [&](const std::shared_ptr<View>& v) {
    if (found || isButtonPart(v)) return;
    if (shownText(v) == text) found = v;
    // A placeholder matches even when the field already has text.
    if (auto f = std::dynamic_pointer_cast<TextField>(v); f && f->placeholder() == text) found = v;
  });
  return found;
}

std::shared_ptr<View> ViewFinder::findByAccessibilityIdentifier(const std::shared_ptr<View>& root,
                                                                const std::string& id) {
  std::shared_ptr<View> found;
  forEach(root, [&](const std::shared_ptr<View>& v) {
    if (!found && v->accessibilityIdentifier() == id) found = v;
  });
  return found;
}

std::vector<std::string> ViewFinder::texts(const std::shared_ptr<View>& root) {
  std::vector<std::string> all;
  forEach(root, [&](const std::shared_ptr<View>& v) {
    if (isButtonPart(v)) return;
    if (auto t = shownText(v)) all.push_back(*t);
  });
  return all;
}

// presentedViewController() also asks the parents, so a chain started at a child goes on to what
// its topmost parent presents.
std::vector<std::shared_ptr<ViewController>> ViewFinder::presentedChain(
    const std::shared_ptr<ViewController>& controller) {
  std::vector<std::shared_ptr<ViewController>> chain;
  for (auto vc = controller; vc; vc = vc->presentedViewController()) chain.push_back(vc);
  return chain;
}

// Returns `controller` itself when nothing is presented, and null only for null.
std::shared_ptr<ViewController> ViewFinder::topPresented(const std::shared_ptr<ViewController>& controller) {
  auto chain = presentedChain(controller);
  return chain.empty() ? nullptr : chain.back();
}

// A label at depth 1 with identifier "ok" and text "Done" prints as two spaces, its type name,
// then #ok "Done". The type name is what typeid gives, which depends on the compiler.
std::string ViewFinder::describeTree(const std::shared_ptr<View>& root) {
  std::ostringstream out;
  std::function<void(const std::shared_ptr<View>&, int)> walk = [&](const std::shared_ptr<View>& v, int depth) {
    out << std::string(size_t(depth) * 2, ' ') << typeid(*v).name();
    if (!v->accessibilityIdentifier().empty()) out << " #" << v->accessibilityIdentifier();
    if (auto t = shownText(v)) out << " \"" << *t << '"';
    if (v->isHidden()) out << " hidden";
    out << '\n';
    for (auto& s : v->subviews()) walk(s, depth + 1);
  };
  if (root) walk(root, 0);
  return out.str();
}

}  // namespace pelora::platform
