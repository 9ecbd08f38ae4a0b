// CRes content to the challenge screens through the headless UI driver. The input is a CRes; its identifiers,
// counter and version are set to those of a running challenge, so that what decides is its content: a CRes the
// validation refuses never reaches a screen, and one it accepts makes a whole screen that a person can use (every
// button tapped, every text field typed into), then is dismissed.
#include <cstdlib>

#include "FuzzInput.h"
#include "NoNetwork.h"
#include "PeloraLinquoSDK/challenge-ui/ChallengeNavigationHost.h"
#include "PeloraLinquoSDK/challenge-ui/ChallengeType.h"
#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "PeloraLinquoSDK/threeds/CResValidator.h"
#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "PeloraLinquoSDK/challenge-ui/UiCustomization.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewFinder.h"
#include "platform/ui/Window.h"

namespace {

constexpr const char* kDs = "A000000999";
constexpr const char* kSdkTrans = "B5CB1B5B-7FD7-4F6E-A9B3-6B1B1C5A6B7C";
constexpr const char* kServerTrans = "8a880dc0-d2d2-4067-bcb1-b08d1690b26e";
constexpr const char* kAcsTrans = "d7c1ee99-9478-44a6-b1f2-391e29c6b340";

struct Stage {
  std::shared_ptr<pelora::platform::ViewController> root = std::make_shared<pelora::platform::ViewController>();
  std::shared_ptr<pelora::platform::Window> window;
  std::shared_ptr<pelora::Transaction> transaction;

  Stage() {
    using namespace pelora;
    fuzz::cutImageDownloads();
    auto scene = std::make_shared<platform::WindowScene>();
    platform::Application::shared().connectScene(scene);
    window = platform::Window::make();
    window->setWindowScene(scene);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // A transaction with no challenge started: the screens' answers reach no ACS.
    transaction = Transaction::make(kDs, DSPublicKey{kDs, "key", DSPublicKey::Algorithm::ec}, "device-data", "APP-ID",
                                    engine::kSdkReferenceNumber, "2.1.0", std::make_shared<UiCustomization>(),
                                    ConfigParameters());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  static Stage stage;
  CRes cres;
  try {
    cres = CRes::fromJsonText(fuzz::text(data, size));
  } catch (const std::exception&) {
    return 0;
  }
  cres.threeDSServerTransID = kServerTrans;
  cres.acsTransID = kAcsTrans;
  cres.sdkTransID = kSdkTrans;
  cres.acsCounterAtoS = "001";
  cres.messageType = "CRes";
  cres.messageVersion = "2.1.0";
  cres.challengeCompletionInd = "N";
  const CReq creq(kSdkTrans, kServerTrans, kAcsTrans, "2.1.0");
  if (CResValidator::validate(cres, creq, std::nullopt, std::string("2.1.0"))) return 0;
  auto type = challengeTypeFromAcsUiType(cres.acsUiType);
  if (!type) return 0;

  auto host = std::make_shared<ChallengeNavigationHost>();
  host->show(*type, cres, false, stage.transaction);
  platform::MainQueue::shared().runUntilIdle();
  auto screen = host->currentScreen();
  if (!screen || !screen->isViewLoaded()) std::abort();  // an accepted CRes always makes a whole screen
  for (const auto& field : platform::ViewFinder::findAll<platform::TextField>(screen->view())) {
    platform::UIDriver::typeText(field, "1234");
  }
  for (const auto& button : platform::ViewFinder::findAll<platform::Button>(screen->view())) {
    platform::UIDriver::tap(button);
    platform::MainQueue::shared().runUntilIdle();
  }
  host->dismiss();
  platform::MainQueue::shared().runUntilIdle();
  return 0;
}
