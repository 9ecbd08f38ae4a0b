// The container that shows a transaction's challenge screens: one per transaction, made on its first screen and
// reused for every later one. By default it is the kit's own: a full-screen navigation controller presented from the
// first window's root view controller, showing the kit's screens. A host or a test may install another container
// through setFactory().
//
// A screen finds its transaction and the executor (Transaction::challengeExecutor()) and answers through the
// executor: submitChallengeDataEntry, submitOOBContinue, resendChallenge, submitHTMLDataEntry, cancelChallenge
// (followed by Transaction::cancelled()).
#pragma once

#include <functional>
#include <memory>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/challenge-ui/ChallengeType.h"

namespace pelora {

struct CRes;
class Transaction;

class PELORA_EXPORT ChallengeScreenHost {
 public:
  virtual ~ChallengeScreenHost() = default;

  // Main thread. Makes the screen of `type` for `cres` (refreshed when `isOobRefresh`), puts it in place of the shown
  // one and presents the container when it is not presented yet.
  virtual void show(ChallengeType type, const CRes& cres, bool isOobRefresh,
                    const std::shared_ptr<Transaction>& transaction) = 0;
  // Main thread. Dismisses the container; no effect when it is not presented.
  virtual void dismiss() = 0;

  using Factory = std::function<std::shared_ptr<ChallengeScreenHost>()>;
  // A new container from the installed factory, or the kit's own when none is installed. Main thread.
  static std::shared_ptr<ChallengeScreenHost> make();
  // nullptr restores the kit's own container. Any thread.
  static void setFactory(Factory factory);
};

}  // namespace pelora
