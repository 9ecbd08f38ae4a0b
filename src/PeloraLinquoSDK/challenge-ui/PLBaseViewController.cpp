/*
 * Carries what the challenge screens have in common: it builds the scrolling skeleton, styles it,
 * ties it to the running transaction and fills it from a CRes. loadView creates the views;
 * viewDidLoad then sets default looks and attaches the transaction, whose customization overrides
 * them and whose executor gets this screen's bridge as delegate. A CRes arrives through the bridge
 * or handleCRes and ends in showCRes on the main thread. Going to the background sets a flag, and
 * coming back may send the last CRes through the transaction again.
 */
#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"

#include "PeloraLinquoSDK/challenge-ui/ChallengeImages.h"
#include "PeloraLinquoSDK/challenge-ui/PLMultiSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSingleSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace pelora {

using platform::Color;
using platform::Font;
using platform::LayoutConstraint;

namespace {
const Color kGrey(128.0 / 255, 128.0 / 255, 128.0 / 255, 1);
}  // namespace

// Picks the address for the screen's scale and falls back to lower resolutions only. At scale 3
// with just high filled in, the result is high; at scale 2 with just extraHigh filled in, it is
// the empty medium address, not extraHigh. Every scale other than 2 and 3 gets medium. The result
// can be empty, and loadImage then skips the image.
std::string imageURL(const CRes::Image& image, double scale) {
  if (scale == 3.0) {
    if (!image.extraHigh.empty()) return image.extraHigh;
    if (!image.high.empty()) return image.high;
    return image.medium;
  }
  if (scale == 2.0) return image.high.empty() ? image.medium : image.high;
  return image.medium;
}

// The executor's delegate while this screen holds the role. It lives apart from the screen so that the executor's
// background queue never holds the last reference to a view controller: it forwards loading and dismissal to the
// transaction and moves CRes to the main queue.
class PLBaseViewController::DelegateBridge : public ChallengeExecutorDelegate {
 public:
  // Both references are weak: the bridge must extend the life of neither the screen nor the
  // transaction, and each call does nothing once its target is gone.
  DelegateBridge(std::weak_ptr<PLBaseViewController> screen, std::weak_ptr<Transaction> transaction)
      : screen_(std::move(screen)), transaction_(std::move(transaction)) {}

  void onStartedLoading(bool isInitialCReq) override {
    if (auto t = transaction_.lock()) t->onStartedLoading(isInitialCReq);
  }
  void onFinishedLoading() override {
    if (auto t = transaction_.lock()) t->onFinishedLoading();
  }
  void handleCRes(const CRes& cres, bool isOobRefresh) override {
    // The task captures a copy of the weak pointer and of the CRes instead of the bridge, since
    // the bridge and the caller's CRes may both be gone by the time the main queue runs it.
    std::weak_ptr<PLBaseViewController> weakScreen = screen_;
    platform::MainQueue::shared().post([weakScreen, cres, isOobRefresh] {
      if (auto screen = weakScreen.lock()) screen->showCRes(cres, isOobRefresh);
    });
  }
  void dismissViewController() override {
    if (auto t = transaction_.lock()) t->dismissViewController();
  }

 private:
  std::weak_ptr<PLBaseViewController> screen_;
  std::weak_ptr<Transaction> transaction_;
};

PLBaseViewController::PLBaseViewController() = default;
PLBaseViewController::~PLBaseViewController() = default;

void PLBaseViewController::loadView() {
  auto root = platform::View::make(platform::Screen::main().bounds());
  root->setBackgroundColor(Color::white());
  // The root has to be set before setupMainView, which gets it back through view().
  setView(root);
  setupMainView();
}

// The order matters. Default title, bar colours and Cancel item come first because attach() may
// replace each of them with the host's customization; run the other way round, the defaults would
// win.
void PLBaseViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  setTitle(screenName);
  if (auto nav = navigationController()) {
    auto bar = nav->navigationBar();
    bar->setTitleTextAttributes({std::nullopt, Color::black()});
    bar->setBarTintColor(colorFromHex("#8EB4E3"));
  }
  std::weak_ptr<PLBaseViewController> weakSelf = std::static_pointer_cast<PLBaseViewController>(shared_from_this());
  auto cancel = std::make_shared<platform::BarButtonItem>(std::string("Cancel"), platform::BarButtonItem::Style::plain,
                                                          [weakSelf](platform::BarButtonItem&) {
                                                            if (auto self = weakSelf.lock()) self->cancelButtonTapped();
                                                          });
  cancel->setTintColor(Color::black());
  navigationItem().rightBarButtonItem = cancel;

  // A transaction given to this screen beforehand takes precedence over the current one. Both may
  // be missing, and attach() accepts null: the screen then keeps its default look and has no
  // executor.
  auto tx = transactionToAttach_.lock();
  if (!tx) tx = Transaction::current();
  attach(tx);
  // The executor remembers the CRes being shown, because onResume asks the executor for it and not
  // this screen.
  if (auto executor = challengeExecutor()) executor->setLastCres(cres_);

  // The observers hold the screen weakly, so being registered with the shared center does not keep
  // a replaced screen alive.
  auto& center = platform::NotificationCenter::shared();
  pauseObserver_ = center.addObserver(platform::notifications::applicationWillResignActive,
                                      [weakSelf](const platform::Notification&) {
                                        if (auto self = weakSelf.lock()) self->onPause();
                                      });
  resumeObserver_ = center.addObserver(platform::notifications::applicationWillEnterForeground,
                                       [weakSelf](const platform::Notification&) {
                                         if (auto self = weakSelf.lock()) self->onResume();
                                       });
  orientationObserver_ =
      center.addObserver(platform::notifications::orientationDidChange, [weakSelf](const platform::Notification&) {
        if (auto self = weakSelf.lock()) self->handleOrientation();
      });
}

// Connects the screen to a transaction and takes over the delegate role from whoever had it. It
// needs the views from loadView, as the heading is styled here, and a shared_ptr owning the
// screen, as the bridge is built from shared_from_this.
void PLBaseViewController::attach(const std::shared_ptr<Transaction>& transaction) {
  transaction_ = transaction;
  if (transaction) applyCustomization(transaction);
  auto executor = transaction ? transaction->challengeExecutor() : nullptr;
  challengeExecutor_ = executor;
  if (executor) {
    // The executor receives only a weak pointer, so the bridge_ member is what keeps the bridge
    // alive. With a local variable instead, it would be gone when this method returns and no
    // callback would arrive.
    bridge_ = std::make_shared<DelegateBridge>(std::static_pointer_cast<PLBaseViewController>(shared_from_this()),
                                               transaction);
    executor->setDelegate(std::weak_ptr<ChallengeExecutorDelegate>(bridge_));
  }
}

// Reverses the last step of attach(): loading, CRes and dismissal calls go straight to the
// transaction again instead of through this screen's bridge. Nothing changes if the transaction or
// the executor no longer exists.
void PLBaseViewController::handDelegateBackToTransaction() {
  auto tx = transaction();
  auto executor = challengeExecutor();
  if (tx && executor) executor->setDelegate(std::weak_ptr<ChallengeExecutorDelegate>(tx));
}

std::shared_ptr<UiCustomization> PLBaseViewController::uiCustomization() const {
  auto tx = transaction();
  return tx ? tx->uiCustomization() : nullptr;
}

// May be called from any thread. On the main thread the screen is filled before this returns,
// which loadNativeScreen uses; elsewhere a copy of the CRes is posted and the call returns at
// once, and the post is dropped if the screen has gone meanwhile.
void PLBaseViewController::handleCRes(const CRes& cres, bool isOobRefresh) {
  if (platform::isMainThread()) {
    showCRes(cres, isOobRefresh);
    return;
  }
  std::weak_ptr<PLBaseViewController> weakSelf = std::static_pointer_cast<PLBaseViewController>(shared_from_this());
  platform::MainQueue::shared().post([weakSelf, cres, isOobRefresh] {
    if (auto self = weakSelf.lock()) self->showCRes(cres, isOobRefresh);
  });
}

void PLBaseViewController::handleOrientation() {
  switch (platform::Screen::main().deviceOrientation()) {
    case platform::DeviceOrientation::landscapeLeft:
    case platform::DeviceOrientation::landscapeRight:
      setupLandscapeLayout();
      break;
    case platform::DeviceOrientation::portrait:
    case platform::DeviceOrientation::portraitUpsideDown:
      setupPortraitLayout();
      break;
    // Any other orientation value says nothing about portrait or landscape, so the layout in use
    // stays.
    default:
      break;
  }
}

// Only notes that the application was away; the decision whether to rebuild anything is made in
// onResume.
void PLBaseViewController::onPause() { shouldRefreshUI_ = true; }

void PLBaseViewController::onResume() {
  // Only the out-of-band screen and an HTML screen with a refresh page are rebuilt: the others keep their
  // instructions, the typed code and the choices.
  if (!shouldRefreshUI_) return;
  if (!parent()) return;  // already replaced: only the shown screen refreshes
  auto executor = challengeExecutor();
  auto tx = transaction();
  if (!executor || !tx) return;
  auto last = executor->lastCres();
  // This goes through the transaction, not this screen's own handleCRes, and true marks it as a
  // refresh instead of a new answer from the server.
  if (last && refreshesOnResume(*last)) tx->handleCRes(*last, true);
}

void PLBaseViewController::cancelButtonTapped() {
  // The local pointer keeps the transaction alive through all the steps below, even if cancelling
  // the challenge or reporting it releases other references.
  auto tx = transaction();
  if (auto executor = challengeExecutor()) executor->cancelChallenge();
  if (tx) {
    tx->cancelled();
    tx->dismissViewController();
  }
}

// Creates the views but fills in no text. Root, main view, scroll view and content view are nested
// here; the image row, heading and texts are only created and stay outside the tree until
// addCommonRows, the information sections until setupExpandableViews.
void PLBaseViewController::setupMainView() {
  using platform::StackView;
  auto root = view();
  mainView_ = std::make_shared<platform::View>();
  mainView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(mainView_);
  auto safe = root->safeAreaLayoutGuide();
  // The right and bottom constraints start from the safe area so that the constant stays positive:
  // with the safe area's right edge at 390, the main view ends at 382.
  LayoutConstraint::activate({
      mainView_->topAnchor().constraintEqualTo(safe.topAnchor(), 8),
      mainView_->leftAnchor().constraintEqualTo(safe.leftAnchor(), 8),
      safe.rightAnchor().constraintEqualTo(mainView_->rightAnchor(), 8),
      safe.bottomAnchor().constraintEqualTo(mainView_->bottomAnchor(), 8),
  });

  scrollView_ = std::make_shared<platform::ScrollView>();
  scrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  mainView_->addSubview(scrollView_);
  LayoutConstraint::activate({
      scrollView_->topAnchor().constraintEqualTo(mainView_->topAnchor()),
      scrollView_->leftAnchor().constraintEqualTo(mainView_->leftAnchor()),
      scrollView_->rightAnchor().constraintEqualTo(mainView_->rightAnchor()),
      scrollView_->bottomAnchor().constraintEqualTo(mainView_->bottomAnchor()),
  });

  contentView_ = std::make_shared<platform::View>();
  scrollView_->addSubview(contentView_);
  pinEdges(contentView_, 0, 8, 0, 8);
  // Edges pinned to a scroll view define its content size, not the width of the pinned view. This
  // constraint supplies the width, without which the multi-line labels would have nothing to wrap
  // at.
  LayoutConstraint::activate({contentView_->widthAnchor().constraintEqualTo(mainView_->widthAnchor())});

  imageContainer_ = std::make_shared<StackView>();
  imageContainer_->setAxis(platform::LayoutAxis::horizontal);
  imageContainer_->setDistribution(StackView::Distribution::fillEqually);
  imageContainer_->setAlignment(StackView::Alignment::top);
  imageContainer_->setSpacing(10);
  imageContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
  issuerImage_ = std::make_shared<platform::ImageView>();
  psImage_ = std::make_shared<platform::ImageView>();
  // Both images get the same treatment: a fixed height of 30 and an equal share of the row. A row
  // 374 wide leaves (374 - 10) / 2 = 182 for each, and aspect fit keeps a logo undistorted in it.
  for (const auto& image : {issuerImage_, psImage_}) {
    image->setContentMode(platform::ContentMode::scaleAspectFit);
    imageContainer_->addArrangedSubview(image);
    LayoutConstraint::activate({image->heightAnchor().constraintEqualToConstant(30)});
  }

  header_ = std::make_shared<platform::Label>();
  header_->setTranslatesAutoresizingMaskIntoConstraints(false);

  warningIconAndTextsStackView_ = std::make_shared<StackView>();
  warningIconAndTextsStackView_->setAxis(platform::LayoutAxis::horizontal);
  warningIconAndTextsStackView_->setDistribution(StackView::Distribution::fill);
  warningIconAndTextsStackView_->setAlignment(StackView::Alignment::center);
  warningIconAndTextsStackView_->setSpacing(15);
  warningIconAndTextsStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);

  warningIcon_ = std::make_shared<platform::ImageView>();
  // Stays hidden until fillFromCRes meets the indicator "Y".
  warningIcon_->setHidden(true);

  textInfo1_ = std::make_shared<platform::Label>();
  textInfo2_ = std::make_shared<platform::Label>();
  textInfo2_->setTranslatesAutoresizingMaskIntoConstraints(false);

  textsInfoStackView_ = std::make_shared<StackView>();
  // Only the first text stands beside the warning icon; textInfo2_ becomes a row of its own in
  // addCommonRows.
  textsInfoStackView_->addArrangedSubview(textInfo1_);
  textsInfoStackView_->setAxis(platform::LayoutAxis::vertical);
  textsInfoStackView_->setDistribution(StackView::Distribution::fill);
  textsInfoStackView_->setAlignment(StackView::Alignment::fill);
  textsInfoStackView_->setSpacing(0);
  textsInfoStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);

  warningIconAndTextsStackView_->addArrangedSubview(warningIcon_);
  warningIconAndTextsStackView_->addArrangedSubview(textsInfoStackView_);
  LayoutConstraint::activate({warningIcon_->widthAnchor().constraintEqualToConstant(50),
                              warningIcon_->heightAnchor().constraintEqualToConstant(50)});

  expandViewsStackView_ = std::make_shared<StackView>();
  expandViewsStackView_->setAxis(platform::LayoutAxis::vertical);
  expandViewsStackView_->setDistribution(StackView::Distribution::fill);
  expandViewsStackView_->setAlignment(StackView::Alignment::fill);
  expandViewsStackView_->setSpacing(15);
  expandViewsStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

// Sets the base styles of the texts. Zero lines means no limit, so long texts wrap instead of
// being cut off.
void PLBaseViewController::setupViews() {
  header_->setFont(Font::boldSystem(17));
  header_->setTextColor(kGrey);
  textInfo1_->setNumberOfLines(0);
  textInfo1_->setFont(Font::system(15));
  textInfo1_->setTextColor(kGrey);
  textInfo2_->setNumberOfLines(0);
  textInfo2_->setFont(Font::boldSystem(15));
  textInfo2_->setTextColor(kGrey);
  warningIcon_->setImage(challengeimages::warningSign());
  // The heading's customization was applied when the transaction was attached, before these base styles: apply it
  // again so it is not lost under them.
  applyLabelCustomization(transaction());
}

// Stacks the common rows from the top of the content view, each gap measured from the bottom of
// the row above. The image row starts at 10 and is 30 high, so a headerGap of 16 puts the heading
// at 56. The last row's bottom is left open for the content that follows it.
void PLBaseViewController::addCommonRows(double headerGap, double warningRowGap, double labelGap) {
  struct Row {
    std::shared_ptr<platform::View> view;
    double gap;
  };
  const Row rows[] = {{imageContainer_, 10},
                      {header_, headerGap},
                      {warningIconAndTextsStackView_, warningRowGap},
                      {textInfo2_, labelGap}};
  std::shared_ptr<platform::View> above;
  for (const auto& row : rows) {
    // A row has to be in the tree before its constraints are activated, since both ends of a
    // constraint need a common ancestor.
    contentView_->addSubview(row.view);
    pinHorizontally(row.view, 0, 0);
    auto top = above ? row.view->topAnchor().constraintEqualTo(above->bottomAnchor(), row.gap)
                     : row.view->topAnchor().constraintEqualTo(contentView_->topAnchor(), row.gap);
    LayoutConstraint::activate({top});
    above = row.view;
  }
}

void PLBaseViewController::setupExpandableViews(const std::optional<std::string>& whyInfoLabel,
                                                const std::optional<std::string>& whyInfoText,
                                                const std::optional<std::string>& expandInfoLabel,
                                                const std::optional<std::string>& expandInfoText) {
  // The sections are built once. A later call with other texts changes nothing, but it also cannot
  // add a second set below the first.
  if (alreadyAddedExpandables_) return;
  whyInfoStackView_ = ExpandableView::make(whyInfoLabel, whyInfoText);
  moreInfoStackView_ = ExpandableView::make(expandInfoLabel, expandInfoText);
  sperator1_ = std::make_shared<platform::View>();
  sperator1_->setBackgroundColor(Color::lightGray());
  sperator2_ = std::make_shared<platform::View>();
  sperator2_->setBackgroundColor(Color::lightGray());
  // The text alone decides: a label without text hides the section and its separator, while a text
  // without label is shown under an empty title. An empty string counts as a text.
  if (!whyInfoText) {
    whyInfoStackView_->setHidden(true);
    sperator1_->setHidden(true);
  }
  if (!expandInfoText) {
    moreInfoStackView_->setHidden(true);
    sperator2_->setHidden(true);
  }
  for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{whyInfoStackView_, sperator1_,
                                                                              moreInfoStackView_, sperator2_}) {
    expandViewsStackView_->addArrangedSubview(v);
  }
  contentView_->addSubview(expandViewsStackView_);
  alreadyAddedExpandables_ = true;
}

// Places the information block under the given view, which must already be inside the content
// view. Call it after setupExpandableViews, as without separators it returns early. Its bottom
// constraint closes the chain from the top of the content to its end, from which the scroll view
// learns how far it can scroll.
void PLBaseViewController::activateInformationSectionBlock(const std::shared_ptr<platform::View>& above) {
  if (!expandViewsStackView_ || !sperator1_ || !sperator2_) return;
  LayoutConstraint::activate({
      expandViewsStackView_->topAnchor().constraintEqualTo(above->bottomAnchor(), 10),
      expandViewsStackView_->leadingAnchor().constraintEqualTo(contentView_->leadingAnchor()),
      expandViewsStackView_->trailingAnchor().constraintEqualTo(contentView_->trailingAnchor()),
      expandViewsStackView_->bottomAnchor().constraintEqualTo(contentView_->bottomAnchor()),
      sperator1_->heightAnchor().constraintEqualToConstant(1),
      sperator1_->leadingAnchor().constraintEqualTo(expandViewsStackView_->leadingAnchor()),
      sperator1_->trailingAnchor().constraintEqualTo(expandViewsStackView_->trailingAnchor()),
      sperator2_->heightAnchor().constraintEqualToConstant(1),
      sperator2_->leadingAnchor().constraintEqualTo(expandViewsStackView_->leadingAnchor()),
      sperator2_->trailingAnchor().constraintEqualTo(expandViewsStackView_->trailingAnchor()),
  });
}

void PLBaseViewController::applyCustomization(const std::shared_ptr<Transaction>& transaction) {
  applyLabelCustomization(transaction);
  applyToolbarCustomization(transaction);
}

void PLBaseViewController::applyLabelCustomization(const std::shared_ptr<Transaction>& transaction) {
  auto ui = transaction ? transaction->uiCustomization() : nullptr;
  // The heading does not exist before loadView, hence the check on header_.
  if (!ui || !ui->labelCustomization || !header_) return;
  const auto& label = *ui->labelCustomization;
  header_->setTextColor(colorFromHex(label.headingTextColor));
  // If the named font cannot be found, the default label font is used and the requested size is
  // dropped; the toolbar title below falls back to the system font in the requested size instead.
  header_->setFont(
      Font::named(label.headingTextFontName, label.headingTextFontSize).value_or(Font::defaultLabelFont()));
}

void PLBaseViewController::applyToolbarCustomization(const std::shared_ptr<Transaction>& transaction) {
  auto ui = transaction ? transaction->uiCustomization() : nullptr;
  // The bar belongs to the navigation controller and is shared by its screens, so a screen outside
  // such a container has nothing to style and keeps its own title.
  auto nav = navigationController();
  if (!ui || !ui->toolbarCustomization || !nav) return;
  const auto& toolbar = *ui->toolbarCustomization;
  auto bar = nav->navigationBar();
  bar->setBarTintColor(colorFromHex(toolbar.backgroundColor));
  setTitle(toolbar.headerText);
  Font font = Font::named(toolbar.textFontName, toolbar.textFontSize).value_or(Font::system(toolbar.textFontSize));
  bar->setTitleTextAttributes({font, colorFromHex(toolbar.textColor)});

  auto cancelLook = ui->buttonCustomization(ButtonType::cancel);
  // Without a look for the Cancel button, the plain item made in viewDidLoad remains.
  if (!cancelLook) return;
  auto button = platform::Button::make(platform::Button::ButtonType::custom);
  button->setFrame(platform::Rect(0, 0, 25, 25));
  button->setTitle(std::string("Cancel"));
  button->setBackgroundColor(colorFromHex(cancelLook->backgroundColor));
  button->layer().cornerRadius = cancelLook->cornerRadius;
  button->titleLabel()->setTextColor(colorFromHex(cancelLook->textColor));
  // A state's own title colour would hide the label's; the host asked for this one.
  button->setTitleColor(colorFromHex(cancelLook->textColor));
  button->titleLabel()->setFont(Font::system(cancelLook->textFontSize));
  button->setClipsToBounds(true);
  // The screen owns the navigation item, which owns this button and its handler; a strong capture
  // would close that circle.
  std::weak_ptr<PLBaseViewController> weakSelf = std::static_pointer_cast<PLBaseViewController>(shared_from_this());
  button->addTarget(platform::ControlEvent::touchUpInside, [weakSelf](platform::Control&) {
    if (auto self = weakSelf.lock()) self->cancelButtonTapped();
  });
  navigationItem().rightBarButtonItem = std::make_shared<platform::BarButtonItem>(button);
}

// Takes the look from the attached transaction, so it has an effect only after attach(). If there
// is no customization for this button type, the colours and font the button already has are kept.
void PLBaseViewController::applyButtonCustomization(const std::shared_ptr<platform::Button>& button,
                                                    ButtonType buttonType) {
  auto ui = uiCustomization();
  if (!ui || !button) return;
  auto look = ui->buttonCustomization(buttonType);
  if (!look) return;
  button->setBackgroundColor(colorFromHex(look->backgroundColor));
  button->layer().cornerRadius = look->cornerRadius;
  button->titleLabel()->setTextColor(colorFromHex(look->textColor));
  // The screens give their buttons a white title for the normal state, which would hide the label's colour.
  button->setTitleColor(colorFromHex(look->textColor));
  button->titleLabel()->setFont(Font::system(look->textFontSize));
  button->setClipsToBounds(true);
}

// Styles come first, then the spacing for the current orientation, then the data. The refresh flag
// set by onPause goes along, so a screen loaded with it set takes the refresh texts in
// fillFromCRes.
void PLBaseViewController::loadNativeScreen() {
  setupViews();
  handleOrientation();
  if (cres()) handleCRes(*cres(), shouldRefreshUI());
}

std::shared_ptr<platform::StackView> PLBaseViewController::makeVerticalStack() {
  auto stack = std::make_shared<platform::StackView>();
  layOutStack(*stack, platform::LayoutAxis::vertical);
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  return stack;
}

// Also usable on a stack that already has content, to switch its direction: the arranged views
// stay and only axis, alignment and spacing follow the new axis.
void PLBaseViewController::layOutStack(platform::StackView& stack, platform::LayoutAxis axis) {
  using platform::StackView;
  stack.setAxis(axis);
  stack.setDistribution(StackView::Distribution::fillEqually);
  stack.setAlignment(axis == platform::LayoutAxis::vertical ? StackView::Alignment::leading
                                                            : StackView::Alignment::top);
  stack.setSpacing(8);
}

// The defaults are set before the customization, which overrides whichever of them the host has
// chosen.
std::shared_ptr<platform::Button> PLBaseViewController::makeChallengeButton(ButtonType buttonType,
                                                                            const char* backgroundHex) {
  auto button = platform::Button::make();
  button->titleLabel()->setFont(Font::system(15));
  button->setTitleColor(Color::white());
  button->setBackgroundColor(colorFromHex(backgroundHex));
  applyButtonCustomization(button, buttonType);
  return button;
}

// Gives the button its title and, once, its action. actionSet belongs to the caller, who needs one
// flag for each button: addTarget adds to what is there, so filling the screen twice without the
// flag would run onTap twice for one tap. The button stores onTap, so a strong pointer to the
// screen in it would keep the screen alive.
void PLBaseViewController::showButton(const std::shared_ptr<platform::Button>& button,
                                      const std::optional<std::string>& label, bool& actionSet,
                                      std::function<void()> onTap) {
  if (!label) {
    button->setHidden(true);
    return;
  }
  button->setTitle(*label);
  if (actionSet) return;
  button->addTarget(platform::ControlEvent::touchUpInside, [onTap = std::move(onTap)](platform::Control&) { onTap(); });
  actionSet = true;
}

void PLBaseViewController::setupPortraitLayout() {
  if (expandViewsStackView_) expandViewsStackView_->setSpacing(15);
}

// Landscape has little height, so the gaps go. Two sections and two separators have three gaps
// between them, which saves 3 * 15 = 45 points against portrait.
void PLBaseViewController::setupLandscapeLayout() {
  if (expandViewsStackView_) expandViewsStackView_->setSpacing(0);
}

void PLBaseViewController::loadImage(const CRes::Image& image, const std::shared_ptr<platform::ImageView>& into) {
  std::string url = imageURL(image, platform::Screen::main().scale());
  // An address that is empty, not a URL or not https skips this image only.
  if (!into || !platform::ImageLoader::isAllowedURL(url)) return;
  // A slow download must not hold on to the image view of a screen that has been replaced. If
  // loading fails, the view keeps the picture it had.
  std::weak_ptr<platform::ImageView> weakView = into;
  platform::ImageLoader::shared().loadImage(url, [weakView](std::optional<platform::Image> loaded) {
    auto view = weakView.lock();
    if (view && loaded) view->setImage(std::move(loaded));
  });
}

void PLBaseViewController::fillFromCRes(const CRes& cres, bool isOobRefresh) {
  if (cres.issuerImage) loadImage(*cres.issuerImage, issuerImage_);
  if (cres.psImage) loadImage(*cres.psImage, psImage_);
  header_->setText(cres.challengeInfoHeader);
  // After a refresh the additional information takes the place of the instruction text.
  textInfo1_->setText(isOobRefresh ? cres.challengeAddInfo : cres.challengeInfoText);
  textInfo2_->setText(cres.challengeInfoLabel);
  // This only ever reveals the icon. A refresh leaves it as it is, so it stays hidden on a screen
  // whose first CRes is a refresh, even with "Y".
  if (!isOobRefresh && cres.challengeInfoTextIndicator == "Y") warningIcon_->setHidden(false);
}

// Creates the screen for a type, without a CRes or transaction yet. The switch has no default, so
// compilers can warn when a new enumerator is not handled; the nullptr after it is reached only by
// a value outside the enumeration.
std::shared_ptr<PLBaseViewController> makeChallengeScreen(ChallengeType type) {
  switch (type) {
    case ChallengeType::text:
      return std::make_shared<PLTextChallengeController>();
    case ChallengeType::singleSelect:
      return std::make_shared<PLSingleSelectorController>();
    case ChallengeType::multiSelect:
      return std::make_shared<PLMultiSelectorController>();
    case ChallengeType::outOfBand:
      return std::make_shared<PLOutOfBandController>();
    case ChallengeType::html:
      return std::make_shared<PLWebChallengeController>();
  }
  return nullptr;
}

}  // namespace pelora
