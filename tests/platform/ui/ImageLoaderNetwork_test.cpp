/*
 * Runs the image loader over the real curl client and TLS against a local server, to show that
 * fetching, caching and the size cap hold outside a fake. Each fetch() starts a load and runs the
 * main queue until the completion arrives; hits counts the requests that reached a handler, which
 * tells a cached or refused load from a download.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ImageLoader.h"
#include "tests/platform/ui/TestImages.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TestPki.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

// The loader over the real HTTPS client, against a loopback server trusted through the test CA.
class ImageLoaderNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMainQueueForTesting();
    // The server's certificate comes from this test CA, so without the extra anchor the client
    // would have no ground to accept it.
    NetSettings::setExtraTrustAnchorsFile(pki.caCertPath());
    server.server().Get("/logo.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(testing::pngHeader(48, 16), "image/png");
    });
    server.server().Get("/huge.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      // The header is a valid one, so only the size, 64 KiB against the 16 KiB cap, can cause the
      // refusal.
      res.set_content(testing::pngHeader(4, 4) + std::string(64 * 1024, 'x'), "image/png");
    });
    server.start();
    loader = std::make_unique<ImageLoader>(makeCurlHttpClient());
    loader->setMaxBytes(16 * 1024);
  }
  void TearDown() override { NetSettings::setExtraTrustAnchorsFile(""); }

  std::optional<Image> fetch(const std::string& url) {
    // The outer optional says whether the completion has run; the inner one is its answer, which
    // may be no image.
    std::optional<std::optional<Image>> result;
    loader->loadImage(url, [&](std::optional<Image> image) { result = std::move(image); });
    EXPECT_TRUE(MainQueue::shared().runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
    return result ? *result : std::nullopt;
  }

  testsupport::TestPki pki;
  // Declared after pki, which it is built from and which is therefore destroyed after it.
  testsupport::LoopbackHttpsServer server{pki};
  std::unique_ptr<ImageLoader> loader;
  // Atomic because the handlers run on the server's threads while the test reads it.
  std::atomic<int> hits{0};
};

TEST_F(ImageLoaderNetworkTest, FetchesOverHttpsAndCaches) {
  auto image = fetch(server.baseUrl() + "/logo.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelSize(), (Size{48, 16}));
  EXPECT_TRUE(fetch(server.baseUrl() + "/logo.png"));
  EXPECT_EQ(hits, 1);
}

TEST_F(ImageLoaderNetworkTest, RefusesHttpAndOversizedBodies) {
  std::string http = "http://127.0.0.1:" + std::to_string(server.port()) + "/logo.png";
  EXPECT_FALSE(fetch(http));
  EXPECT_EQ(hits, 0);  // never asked
  EXPECT_FALSE(fetch(server.baseUrl() + "/huge.png"));
  EXPECT_FALSE(loader->cachedImage(server.baseUrl() + "/huge.png"));
}

}  // namespace
}  // namespace pelora::platform
