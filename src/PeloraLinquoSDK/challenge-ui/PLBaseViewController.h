// The common base of the five challenge screens. It attaches to its transaction and the transaction's challenge
// executor when its view loads, styles the navigation bar with its "Cancel" button, applies the EMV UI
// customization, builds the view tree the four native screens share and fills it from a CRes, adds the two
// collapsible information sections, and follows the application's pause and resume and the device's orientation.
//
// Threads: made, shown and used on the main thread. The executor may call the screen's delegate side from its
// background queue; every view change is moved to the main queue. The screen holds its transaction and executor
// weakly: a screen that outlives its transaction does nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/challenge-ui/ChallengeType.h"
#include "PeloraLinquoSDK/challenge-ui/ExpandableView.h"
#include "PeloraLinquoSDK/challenge-ui/UiCustomization.h"
#include "PeloraLinquoSDK/threeds/CRes.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/ViewController.h"

namespace pelora {

class ChallengeExecutor;
class ChallengeExecutorDelegate;
class Transaction;

// The address of an ACS image for a screen scale: 3 -> extraHigh, else high, else medium; 2 -> high, else medium;
// any other scale -> medium. "Else" means the address is the empty text.
std::string imageURL(const CRes::Image& image, double scale);

class PLBaseViewController : public platform::ViewController {
 public:
  // The pseudo-address to which an ACS HTML page submits its form.
  static constexpr const char* htmlVerify = "HTTPS://EMV3DS/challenge";

  PLBaseViewController();
  ~PLBaseViewController() override;

  // The acsUiType this screen shows ("01" to "05").
  virtual const char* acsUiTypeCode() const = 0;
  // Empty until the screen shows a CRes.
  std::optional<ChallengeType> challengeType() const { return challengeType_; }

  // Set by the container before the view loads.
  const std::optional<CRes>& cres() const { return cres_; }
  void setCres(std::optional<CRes> cres) { cres_ = std::move(cres); }
  bool shouldRefreshUI() const { return shouldRefreshUI_; }
  void setShouldRefreshUI(bool refresh) { shouldRefreshUI_ = refresh; }
  // The transaction the screen attaches to when its view loads (the one whose CRes it shows); without one it takes
  // Transaction::current().
  void setTransactionToAttach(std::weak_ptr<Transaction> transaction) { transactionToAttach_ = std::move(transaction); }
  std::shared_ptr<Transaction> transaction() const { return transaction_.lock(); }
  std::shared_ptr<ChallengeExecutor> challengeExecutor() const { return challengeExecutor_.lock(); }

  void loadView() override;
  void viewDidLoad() override;

  // Application and device events (also reachable through the notification observers).
  virtual void handleOrientation();
  virtual void onPause();
  virtual void onResume();
  // Sends the cancellation CReq, reports the cancellation, dismisses the screens; each step skipped without its object.
  virtual void cancelButtonTapped();
  // The screens' own name, the window's title until the issuer gives a heading (the bar's title may be empty).
  static constexpr const char* screenName = "Secure Checkout";

  // The issuer's heading, once the challenge gave one; else the bar's title, else the screens' own name.
  std::optional<std::string> windowTitle() const override {
    if (header_ && header_->text() && !header_->text()->empty()) return header_->text();
    if (title() && !title()->empty()) return title();
    return std::string(screenName);
  }
  // Escape or closing the window: the same as Cancel.
  bool performEscape() override {
    cancelButtonTapped();
    return true;
  }

  // The screen side of the executor's delegate: runs showCRes on the main queue (at once when already there).
  void handleCRes(const CRes& cres, bool isOobRefresh);
  // Lays the CRes out on the screen (the screen's own part; main thread).
  virtual void showCRes(const CRes& cres, bool isOobRefresh) = 0;

  // --- Views (empty until made) ---
  const std::shared_ptr<platform::View>& mainView() const { return mainView_; }
  const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
  const std::shared_ptr<ExpandableView>& whyInfoStackView() const { return whyInfoStackView_; }
  const std::shared_ptr<ExpandableView>& moreInfoStackView() const { return moreInfoStackView_; }
  const std::shared_ptr<platform::StackView>& imageContainer() const { return imageContainer_; }
  const std::shared_ptr<platform::ImageView>& psImage() const { return psImage_; }
  const std::shared_ptr<platform::ImageView>& issuerImage() const { return issuerImage_; }
  const std::shared_ptr<platform::Label>& header() const { return header_; }
  const std::shared_ptr<platform::StackView>& textsInfoStackView() const { return textsInfoStackView_; }
  const std::shared_ptr<platform::StackView>& warningIconAndTextsStackView() const {
    return warningIconAndTextsStackView_;
  }
  const std::shared_ptr<platform::ImageView>& warningIcon() const { return warningIcon_; }
  const std::shared_ptr<platform::Label>& textInfo1() const { return textInfo1_; }
  const std::shared_ptr<platform::Label>& textInfo2() const { return textInfo2_; }
  const std::shared_ptr<platform::View>& sperator1() const { return sperator1_; }
  const std::shared_ptr<platform::View>& sperator2() const { return sperator2_; }
  const std::shared_ptr<platform::StackView>& expandViewsStackView() const { return expandViewsStackView_; }

 protected:
  virtual void setupMainView();
  // The base styles of the heading, the texts and the warning icon.
  virtual void setupViews();
  virtual void setupExpandableViews(const std::optional<std::string>& whyInfoLabel,
                                    const std::optional<std::string>& whyInfoText,
                                    const std::optional<std::string>& expandInfoLabel,
                                    const std::optional<std::string>& expandInfoText);
  virtual void applyCustomization(const std::shared_ptr<Transaction>& transaction);
  virtual void applyLabelCustomization(const std::shared_ptr<Transaction>& transaction);
  virtual void setupPortraitLayout();
  virtual void setupLandscapeLayout();
  virtual void applyToolbarCustomization(const std::shared_ptr<Transaction>& transaction);
  virtual void applyButtonCustomization(const std::shared_ptr<platform::Button>& button, ButtonType buttonType);
  // Whether the application's return to the foreground rebuilds the screen from `last` (the latest CRes) in refresh
  // form: the out-of-band screen always, the HTML screen when the ACS sent a page for that; the others keep what the
  // person typed or chose.
  virtual bool refreshesOnResume(const CRes& /*last*/) const { return false; }

  // The shared part of showing a CRes: images, heading, texts, warning icon.
  void fillFromCRes(const CRes& cres, bool isOobRefresh);
  // Rows 1 to 4 of the native screens into contentView: logos, heading, warning row, label.
  void addCommonRows(double headerGap, double warningRowGap, double labelGap);
  // The rest of a native screen's viewDidLoad: builds its views, lays them out for the orientation, shows the CRes.
  void loadNativeScreen();
  // A vertical stack of equal rows, leading-aligned and 8 apart, placed by constraints.
  static std::shared_ptr<platform::StackView> makeVerticalStack();
  // Equal rows 8 apart: vertical stacks align leading, horizontal ones top.
  static void layOutStack(platform::StackView& stack, platform::LayoutAxis axis);
  // A screen button: 15-point white title on `backgroundHex`, then the customization of `buttonType`.
  std::shared_ptr<platform::Button> makeChallengeButton(ButtonType buttonType, const char* backgroundHex);
  // Titles `button` with `label` and wires `onTap` once (`actionSet` remembers it); without a label it is hidden.
  static void showButton(const std::shared_ptr<platform::Button>& button, const std::optional<std::string>& label,
                         bool& actionSet, std::function<void()> onTap);
  // The information sections below `above` (the screen's button stack), closing the scrolled content.
  void activateInformationSectionBlock(const std::shared_ptr<platform::View>& above);
  // Native screens: later executor events go straight to the transaction.
  void handDelegateBackToTransaction();
  std::shared_ptr<UiCustomization> uiCustomization() const;
  void setChallengeType(ChallengeType type) { challengeType_ = type; }

  std::optional<ChallengeType> challengeType_;

 private:
  class DelegateBridge;
  void attach(const std::shared_ptr<Transaction>& transaction);
  void loadImage(const CRes::Image& image, const std::shared_ptr<platform::ImageView>& into);

  bool shouldRefreshUI_ = false;
  bool alreadyAddedExpandables_ = false;
  std::weak_ptr<Transaction> transactionToAttach_;
  std::weak_ptr<Transaction> transaction_;
  std::weak_ptr<ChallengeExecutor> challengeExecutor_;
  std::optional<CRes> cres_;
  std::shared_ptr<DelegateBridge> bridge_;
  std::unique_ptr<platform::NotificationCenter::Observer> pauseObserver_;
  std::unique_ptr<platform::NotificationCenter::Observer> resumeObserver_;
  std::unique_ptr<platform::NotificationCenter::Observer> orientationObserver_;

 protected:
  std::shared_ptr<platform::View> mainView_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::View> contentView_;
  std::shared_ptr<ExpandableView> whyInfoStackView_;
  std::shared_ptr<ExpandableView> moreInfoStackView_;
  std::shared_ptr<platform::StackView> imageContainer_;
  std::shared_ptr<platform::ImageView> psImage_;
  std::shared_ptr<platform::ImageView> issuerImage_;
  std::shared_ptr<platform::Label> header_;
  std::shared_ptr<platform::StackView> textsInfoStackView_;
  std::shared_ptr<platform::StackView> warningIconAndTextsStackView_;
  std::shared_ptr<platform::ImageView> warningIcon_;
  std::shared_ptr<platform::Label> textInfo1_;
  std::shared_ptr<platform::Label> textInfo2_;
  std::shared_ptr<platform::View> sperator1_;
  std::shared_ptr<platform::View> sperator2_;
  std::shared_ptr<platform::StackView> expandViewsStackView_;
};

// The screen of a challenge kind, made with its plain initializer.
std::shared_ptr<PLBaseViewController> makeChallengeScreen(ChallengeType type);

}  // namespace pelora
