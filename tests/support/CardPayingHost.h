// The kit's host in the card memory scan (tests/support/CardMemoryScan.h): the process that is scanned. It points
// the kit at the test's sandbox (PELORA_SCAN_URL, PELORA_SCAN_CA), takes the card from the pipe, has a person type it
// into the card field and pay, then into the checkout's new-card row and pay, and lets go of everything; again for
// each card the test sends. The person is headless (the test driver) or at the real display (keys through the X
// server).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace pelora::testsupport {

class CardPayingPerson {
 public:
  virtual ~CardPayingPerson() = default;
  // The host's controller is ready, with the card field in its view; false when it can't be shown.
  virtual bool show(const std::shared_ptr<platform::ViewController>& host) = 0;
  // Puts the keyboard in `field` and types `keys`, one key at a time; false when they did not all land.
  virtual bool type(const std::shared_ptr<platform::TextField>& field, std::string_view keys) = 0;
  // Picks the table's row, as a person does to open it.
  virtual bool openRow(const std::shared_ptr<platform::TableView>& table, platform::IndexPath row) = 0;
  virtual bool press(const std::shared_ptr<platform::Button>& button) = 0;
  // Runs the kit until `done`, a minute at most.
  virtual bool waitFor(const std::function<bool()>& done) = 0;
  // Closes whatever `show` opened.
  virtual void hide() {}
  // Runs the kit a while, so what the drop set off (closing windows, freeing screens) is done.
  virtual void settle() = 0;
};

// Runs the host's side of the protocol on the pipes `in` and `out`; failures are the test's.
void runCardPayingHost(int in, int out, CardPayingPerson& person);

// The environment that points the host at `gatewayUrl` with the sandbox's `trustAnchorPemPath`. With `leaveCopies`
// the host leaves copies of each card the way a fault would: the number in a text it keeps, the CVV in a string it
// frees unwiped once it has dropped everything else.
std::vector<std::string> cardPayingHostEnvironment(const std::string& gatewayUrl, const std::string& trustAnchorPemPath,
                                                   bool leaveCopies = false);

// Starts this program's `hostTest` (a gtest filter) as the kit's host with that environment, its pipe ends named by
// `environmentName`, and scans it (expectScanOf).
void scanTheKitHost(const std::string& hostTest, const char* environmentName, const std::string& gatewayUrl,
                    const std::string& trustAnchorPemPath, bool leaveCopies);

}  // namespace pelora::testsupport
