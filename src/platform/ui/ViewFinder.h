// Finding and inspecting views and controllers in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace pelora::platform {

class Button;
class Label;
class TextField;

class ViewFinder {
 public:
  // Depth first, the root included.
  static void forEach(const std::shared_ptr<View>& root, const std::function<void(const std::shared_ptr<View>&)>& fn);

  template <typename T>
  static std::vector<std::shared_ptr<T>> findAll(const std::shared_ptr<View>& root) {
    std::vector<std::shared_ptr<T>> found;
    forEach(root, [&](const std::shared_ptr<View>& v) {
      if (auto t = std::dynamic_pointer_cast<T>(v)) found.push_back(t);
    });
    return found;
  }
  template <typename T>
  static std::shared_ptr<T> findFirst(const std::shared_ptr<View>& root) {
    auto all = findAll<T>(root);
    return all.empty() ? nullptr : all.front();
  }

  static std::shared_ptr<Label> findLabel(const std::shared_ptr<View>& root, const std::string& text);
  // By the title of the button's current state.
  static std::shared_ptr<Button> findButton(const std::shared_ptr<View>& root, const std::string& title);
  // A label, button or text field showing `text` (a field's text or placeholder).
  static std::shared_ptr<View> findByText(const std::shared_ptr<View>& root, const std::string& text);
  static std::shared_ptr<View> findByAccessibilityIdentifier(const std::shared_ptr<View>& root, const std::string& id);
  // Every text shown in the tree, depth first (labels, button titles, field texts).
  static std::vector<std::string> texts(const std::shared_ptr<View>& root);

  // `controller`, then what it presents, then what that presents...
  static std::vector<std::shared_ptr<ViewController>> presentedChain(const std::shared_ptr<ViewController>& controller);
  static std::shared_ptr<ViewController> topPresented(const std::shared_ptr<ViewController>& controller);

  // One line per view, indented by depth, for failure messages.
  static std::string describeTree(const std::shared_ptr<View>& root);
};

}  // namespace pelora::platform
