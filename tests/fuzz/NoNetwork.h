// For fuzz entry points that build screens: every download (issuer images, logos) fails at once, from the client's
// own queue, so no input makes a request leave the process.
#pragma once

#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ImageLoader.h"

namespace pelora::fuzz {

class NoNetwork : public platform::HttpClient {
 public:
  void send(platform::HttpRequest, Completion completion) override {
    queue_.post([completion = std::move(completion)] {
      platform::HttpResponse r;
      r.error = platform::TransportError::offline;
      r.errorMessage = "no network while fuzzing";
      completion(std::move(r));
    });
  }

 private:
  platform::SerialQueue queue_{"fuzz-no-network"};
};

inline void cutImageDownloads() {
  static const bool done = [] {
    platform::ImageLoader::shared().setHttpClient(std::make_shared<NoNetwork>());
    return true;
  }();
  (void)done;
}

}  // namespace pelora::fuzz
