/*
 * Builds the common checkout row and fills it from an item. The layout is made on first use: each
 * stack accessor creates its stack, adds it to its parent through the parent's accessor and
 * returns the same object from then on, so the order of first calls is the order on screen.
 * setupViews makes those calls in the right order, once a shared_ptr owns the cell, and
 * configureBase then fills the views. Taps leave through onSubmit and onDelete, while the save
 * choice lives in the check button's selected state until currentInput reads it.
 */
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"

#include "PeloraLinquoSDK/payment-ui/APMInput.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"
#include "PeloraLinquoSDK/records/KitResources.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ResourceBundle.h"
#include "platform/ui/StackView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace pelora {

using platform::LayoutAxis;
using platform::LayoutConstraint;
using platform::StackView;

namespace {

std::optional<platform::Color> kitColor(const char* name) { return kitResources().color(name); }
std::optional<platform::Image> kitImage(const std::string& name) { return kitResources().image(name); }

// An absent width or height gets no constraint and is left to the surrounding layout; the pay
// button, for one, has only its height fixed at 44. Autoresizing is turned off first because the
// constraints it implies would conflict with these.
void fixSize(const std::shared_ptr<platform::View>& view, std::optional<double> width, std::optional<double> height) {
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  std::vector<std::shared_ptr<LayoutConstraint>> constraints;
  if (width) constraints.push_back(view->widthAnchor().constraintEqualToConstant(*width));
  if (height) constraints.push_back(view->heightAnchor().constraintEqualToConstant(*height));
  LayoutConstraint::activate(constraints);
}

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: it would match at every position and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string localized(const std::string& key) { return platform::ResourceBundle::main().localizedString(key); }

// These four views exist from the start because their getters hand out the members as they are;
// the other views are created by their accessors.
BaseTableViewCell::BaseTableViewCell(std::string reuseIdentifier)
    : platform::TableViewCell(CellStyle::defaultStyle, std::move(reuseIdentifier)),
      iconImageView_(std::make_shared<platform::ImageView>()),
      titleLabel_(std::make_shared<platform::Label>()),
      checkButton_(platform::Button::make(platform::Button::ButtonType::custom)),
      payButton_(platform::Button::make(platform::Button::ButtonType::custom)) {}

// Works in two layers: a clear container as wide and as high as the content view, and inside it
// the rounded card, pinned with insets of 5 and 10 so that a gap shows around it.
std::shared_ptr<platform::View> BaseTableViewCell::cardView() {
  if (!cardView_) {
    auto content = contentView();
    content->setBackgroundColor(platform::Color::clear());
    auto container = platform::View::make();
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->setBackgroundColor(platform::Color::clear());
    content->addSubview(container);
    LayoutConstraint::activate({
        container->topAnchor().constraintEqualTo(content->topAnchor()),
        container->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        container->widthAnchor().constraintEqualTo(content->widthAnchor(), 1, 0),
    });
    cardView_ = platform::View::make();
    container->addSubview(cardView_);
    pinEdges(cardView_, 5, 10, 5, 10);
    cardView_->setBackgroundColor(kitColor("Checkout/ListWhite"));
    cardView_->layer().cornerRadius = 8;
  }
  return cardView_;
}

std::shared_ptr<StackView> BaseTableViewCell::mainStackView() {
  if (!mainStackView_) {
    mainStackView_ = std::make_shared<StackView>();
    auto card = cardView();
    card->addSubview(mainStackView_);
    mainStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        mainStackView_->centerXAnchor().constraintEqualTo(card->centerXAnchor()),
        mainStackView_->widthAnchor().constraintEqualTo(card->widthAnchor(), 1, 0),
        mainStackView_->topAnchor().constraintEqualTo(card->topAnchor()),
        mainStackView_->bottomAnchor().constraintEqualTo(card->bottomAnchor()),
    });
    mainStackView_->setAxis(LayoutAxis::vertical);
    mainStackView_->setAlignment(StackView::Alignment::fill);
    mainStackView_->setDistribution(StackView::Distribution::fill);
    mainStackView_->setSpacing(0);
    // The margins of 10 count only with this switched on; otherwise the arranged views would reach
    // the card's edges.
    mainStackView_->setLayoutMarginsRelativeArrangement(true);
    mainStackView_->setLayoutMargins({10, 10, 10, 10});
  }
  return mainStackView_;
}

// Must be asked for before expandedContainer() is: both append to the main stack, so the first one
// called ends up on top.
std::shared_ptr<StackView> BaseTableViewCell::topStackView() {
  if (!topStackView_) {
    topStackView_ = std::make_shared<StackView>();
    mainStackView()->addArrangedSubview(topStackView_);
    topStackView_->setAxis(LayoutAxis::horizontal);
    topStackView_->setDistribution(StackView::Distribution::fill);
    topStackView_->setAlignment(StackView::Alignment::center);
    topStackView_->setSpacing(19);
  }
  return topStackView_;
}

std::shared_ptr<StackView> BaseTableViewCell::expandedContainer() {
  if (!expandedContainer_) {
    // This spacer sits in the main stack, beside the container and not in it, so it remains when
    // the expanded part is hidden. Its low priorities let it stretch or shrink before the other
    // views do.
    auto spacer = platform::View::make();
    spacer->setContentHuggingPriority(250, LayoutAxis::vertical);
    spacer->setContentCompressionResistancePriority(250, LayoutAxis::vertical);
    spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
    mainStackView()->addArrangedSubview(spacer);
    expandedContainer_ = std::make_shared<StackView>();
    expandedContainer_->setAxis(LayoutAxis::vertical);
    expandedContainer_->setSpacing(13);
    mainStackView()->addArrangedSubview(expandedContainer_);
    // Being inside the container, this gap of 22 is hidden together with it.
    expandedContainer_->addArrangedSubview(makeFixedSpacer(22));
  }
  return expandedContainer_;
}

// Gives the subclass's boxes a stack of their own, which holds their place in the expanded part: a
// box added later still lands above the save row and the pay button.
std::shared_ptr<StackView> BaseTableViewCell::customViewsContainer() {
  if (!customViewsContainer_) {
    customViewsContainer_ = std::make_shared<StackView>();
    customViewsContainer_->setAxis(LayoutAxis::vertical);
    customViewsContainer_->setSpacing(13);
    expandedContainer()->addArrangedSubview(customViewsContainer_);
  }
  return customViewsContainer_;
}

// The cell must already be owned by a shared_ptr at the first call, since weakSelf() relies on
// shared_from_this(), which throws otherwise.
std::shared_ptr<StackView> BaseTableViewCell::saveStackView() {
  if (!saveStackView_) {
    saveStackView_ = std::make_shared<StackView>();
    expandedContainer()->addArrangedSubview(saveStackView_);
    saveStackView_->setAxis(LayoutAxis::horizontal);
    saveStackView_->setAlignment(StackView::Alignment::center);
    saveStackView_->setDistribution(StackView::Distribution::fillProportionally);
    saveStackView_->setSpacing(10);

    saveStackView_->addArrangedSubview(checkButton_);
    fixSize(checkButton_, 18, 18);
    auto text = std::make_shared<platform::Label>(localized("Save my details for future use"));
    fixSize(text, std::nullopt, 40);
    // The caption keeps the width of its text at this priority, and the flexible spacer after it
    // takes up the rest, which pushes the lock to the far end.
    text->setContentHuggingPriority(999, LayoutAxis::horizontal);
    text->setContentCompressionResistancePriority(999, LayoutAxis::horizontal);
    text->setTextColor(kitColor("Checkout/LightGrey"));
    text->setFont(platform::Font::system(14));
    text->setUserInteractionEnabled(true);
    // The caption and the check button belong to the cell, so handlers that held it strongly would
    // form a cycle and keep it from being freed.
    auto weak = weakSelf<BaseTableViewCell>();
    auto tap = std::make_shared<platform::TapGestureRecognizer>([weak](platform::TapGestureRecognizer&) {
      if (auto self = weak.lock()) self->saveCheckButtonDidTap();
    });
    tap->setCancelsTouchesInView(true);
    text->addGestureRecognizer(tap);
    checkButton_->setAccessibilityCaption(text);
    saveStackView_->addArrangedSubview(text);
    saveStackView_->addArrangedSubview(makeFlexibleSpacer());
    auto lock = std::make_shared<platform::ImageView>(kitImage("Checkout/Lock"));
    fixSize(lock, 16, 18);
    saveStackView_->addArrangedSubview(lock);

    // A check box to a person, and to assistive tools: its selected state is the box's checked state.
    checkButton_->setRole(platform::Button::Role::checkBox);
    checkButton_->setBackgroundImage(kitImage("Checkout/Checkbox"), platform::ControlState::normal);
    checkButton_->setBackgroundImage(kitImage("Checkout/CheckboxChecked"), platform::ControlState::selected);
    checkButton_->addTarget(platform::ControlEvent::touchUpInside, [weak](platform::Control&) {
      if (auto self = weak.lock()) self->saveCheckButtonDidTap();
    });
  }
  return saveStackView_;
}

// Only makes the button; whoever asks for it has to place it in the row. Until the first call
// deleteButton_ is null, which is how configureBase tells that a row has none.
std::shared_ptr<platform::Button> BaseTableViewCell::deleteButton() {
  if (!deleteButton_) {
    deleteButton_ = platform::Button::make(platform::Button::ButtonType::custom);
    fixSize(deleteButton_, 16, 18);
    deleteButton_->setBackgroundImage(kitImage("Checkout/Delete"), platform::ControlState::normal);
    deleteButton_->setAccessibilityIdentifier("checkout.row.delete");
    deleteButton_->setAccessibilityLabel(localized("Remove payment method"));
    auto weak = weakSelf<BaseTableViewCell>();
    deleteButton_->addTarget(platform::ControlEvent::touchUpInside, [weak](platform::Control&) {
      if (auto self = weak.lock()) self->deleteButtonDidTap();
    });
  }
  return deleteButton_;
}

// To be run once for a cell: it appends views and adds a tap handler without checking for earlier
// ones.
void BaseTableViewCell::setupViews(const std::vector<std::shared_ptr<platform::View>>& customViews) {
  fixSize(iconImageView_, 56, 36);
  titleLabel_->setContentHuggingPriority(999, LayoutAxis::horizontal);
  titleLabel_->setContentCompressionResistancePriority(999, LayoutAxis::horizontal);
  auto top = topStackView();
  top->addArrangedSubview(iconImageView_);
  top->addArrangedSubview(titleLabel_);
  top->addArrangedSubview(makeFlexibleSpacer());
  expandedContainer();
  auto custom = customViewsContainer();
  for (const auto& view : customViews) custom->addArrangedSubview(view);
  // Called for its effect: the first call appends the save row, here below the custom views and
  // above the pay button. An earlier first call would place it higher.
  saveStackView();
  expandedContainer()->addArrangedSubview(payButton_);
  fixSize(payButton_, std::nullopt, 44);
  titleLabel_->setFont(platform::Font::system(16));
  titleLabel_->setTextColor(kitColor("Checkout/Black"));
  payButton_->setBackgroundColor(kitColor("Checkout/Purple"));
  payButton_->setTitleColor(platform::Color::white(), platform::ControlState::normal);
  auto weak = weakSelf<BaseTableViewCell>();
  payButton_->addTarget(platform::ControlEvent::touchUpInside, [weak](platform::Control&) {
    if (auto self = weak.lock()) self->payButtonDidTap();
  });
}

// Order matters: the default card's file name is replaced whole first, because the last rule would
// change its ending and it would no longer match. For example, "logos/svg/solid_white/card.svg"
// loses "solid_white/", then becomes "logos/png/card.svg" and at last "logos/png/card.png".
std::string BaseTableViewCell::rewrittenLogoAddress(std::string address) {
  replaceAll(address, "default_cc_card.svg", "default_cc_new.png");
  replaceAll(address, "solid_white/", "");
  replaceAll(address, "/svg/", "/png/");
  replaceAll(address, ".svg", ".png");
  return address;
}

// Sets the logo, texts and visibility whatever they were before, so a cell used for another item
// shows nothing of the earlier one. The check button's selection is left alone. `item.state` must
// not be null.
void BaseTableViewCell::configureBase(const CheckoutMethodTableItem& item) {
  auto placeholder = kitImage("Checkout/Methods/Default");
  if (!item.iconURL) {
    platform::ImageLoader::shared().setImage(iconImageView_, std::nullopt, placeholder);
  } else if (item.useLocalImage) {
    // Here iconURL is the name of a picture in the kit's resources, not an address: the picture
    // goes in as the placeholder and there is nothing to load.
    platform::ImageLoader::shared().setImage(iconImageView_, std::nullopt, kitImage(*item.iconURL));
  } else {
    // Outside input: the loader fetches only https addresses.
    platform::ImageLoader::shared().setImage(iconImageView_, rewrittenLogoAddress(*item.iconURL), placeholder);
  }
  iconImageView_->setAccessibilityLabel(item.iconName);
  titleLabel_->setText(item.title);
  // The row reads as it shows: the brand's mark, then the title (a saved card's masked number); its delete button
  // says which method it removes.
  std::string shown = item.iconName ? *item.iconName : std::string();
  // The space is added only between two non-empty parts: "Card" and "1111" read "Card 1111", while
  // a title without a mark reads as it is.
  if (!shown.empty() && !item.title.empty()) shown += " ";
  shown += item.title;
  setAccessibilityLabel(shown);
  // Tests the member and does not call deleteButton(), which would create a button for a row that
  // has none.
  if (deleteButton_) deleteButton_->setAccessibilityLabel(localized("Remove") + " " + shown);
  payButton_->setTitle(std::string("Pay"), platform::ControlState::normal);
  // Hiding the part instead of removing it keeps the boxes and what was typed in them while the
  // row is collapsed.
  expandedContainer()->setHidden(!item.state->isSelected);
  saveStackView()->setHidden(!(item.merchantMethod() != nullptr || item.itemType == ItemType::card));
}

// Each call makes a new object holding the choice as it is now, so a later tap on the check box
// does not change an input already handed out.
std::shared_ptr<InputIndexable> BaseTableViewCell::currentInput(const CheckoutMethodTableItem& item) {
  if (!item.merchantMethod()) return nullptr;
  return std::make_shared<APMInput>(std::nullopt, checkButton_->isSelected());
}

void BaseTableViewCell::payButtonDidTap() {
  // The callback may not have been set, and calling an empty std::function throws.
  if (onSubmit) onSubmit();
}

void BaseTableViewCell::deleteButtonDidTap() {
  if (onDelete) onDelete();
}

// The box and its caption both end up here, so a tap on either flips the same state.
void BaseTableViewCell::saveCheckButtonDidTap() { checkButton_->setSelected(!checkButton_->isSelected()); }

std::shared_ptr<LabeledTextField> applyCheckoutStyle(std::shared_ptr<LabeledTextField> box) {
  box->label()->setTextColor(kitColor("Checkout/LightGrey"));
  box->label()->setFont(platform::Font::system(14));
  box->textField()->setBackgroundColor(kitColor("Checkout/FieldWhite"));
  box->textField()->setTextColor(kitColor("Checkout/Grey"));
  box->textField()->setFont(platform::Font::system(16));
  // The placeholder is rebuilt from the text the box has now, so that text must be set before
  // styling; a missing one becomes empty. If the kit has no such colour, black is used.
  box->textField()->setAttributedPlaceholder(platform::AttributedText{
      box->textField()->placeholder().value_or(std::string()),
      kitColor("Checkout/LightGrey").value_or(platform::Color::black()), std::nullopt});
  box->errorLabel()->setTextColor(kitColor("Checkout/Red"));
  box->errorLabel()->setFont(platform::Font::system(12));
  // The box leaves here without an error, whatever it showed before.
  box->setError(std::nullopt);
  box->updateErrorState();
  return box;
}

}  // namespace pelora
