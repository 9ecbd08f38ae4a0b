// Receiver of the challenge loop's screen events. The executor calls it from the ACS client's background queue
// (onStartedLoading from the main thread); a conformer moves every user-interface effect to the main queue itself.
#pragma once

namespace pelora {

struct CRes;

class ChallengeExecutorDelegate {
 public:
  virtual ~ChallengeExecutorDelegate() = default;
  virtual void onStartedLoading(bool isInitialCReq) = 0;
  virtual void onFinishedLoading() = 0;
  virtual void handleCRes(const CRes& cres, bool isOobRefresh) = 0;
  virtual void dismissViewController() = 0;
};

}  // namespace pelora
