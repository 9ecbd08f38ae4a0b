/*
 * Tests the image loader with a fake client whose answers the test releases by hand, which gives
 * it control over their order and over how many downloads are under way. A load is refused, served
 * from the cache, joined to a running download, or sent to the client; respond() then hands the
 * body back, and completions wait on the main queue until runUntilIdle(). Refused addresses and
 * unusable bodies still reach the completion, with no image. The fake keeps requests and
 * completions in the order sent, so one index names both.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ImageView.h"
#include "tests/platform/ui/TestImages.h"
#include "platform/testing/PlatformTesting.h"

namespace pelora::platform {
namespace {

// Holds requests until the test answers them (from the test thread, standing in for the client's own thread).
class FakeHttpClient : public HttpClient {
 public:
  // Both vectors grow together under the lock, so requests[i] and waiting[i] belong to the same
  // call.
  void send(HttpRequest request, Completion completion) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    waiting.push_back(std::move(completion));
  }
  // Answers one request, once: the completion is moved out of its slot. at() throws when the index
  // was never sent.
  void respond(size_t index, long status, std::string body, TransportError error = TransportError::none) {
    Completion c;
    {
      std::lock_guard lock(mutex);
      // Moved out under the lock but called after its release: the completion can make the loader
      // send the next waiting request, and send() would then block on this same mutex.
      c = std::move(waiting.at(index));
    }
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.error = error;
    c(std::move(r));
  }
  std::mutex mutex;
  std::vector<HttpRequest> requests;
  std::vector<Completion> waiting;
};

class ImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMainQueueForTesting();
    client = std::make_shared<FakeHttpClient>();
    loader = std::make_unique<ImageLoader>(client);
  }
  // Asks for `url` for the cache's sake: the completion runs later, on the main queue, and keeps nothing.
  void load(const std::string& url) {
    loader->loadImage(url, [](std::optional<Image>) {});
  }
  std::shared_ptr<FakeHttpClient> client;
  std::unique_ptr<ImageLoader> loader;
};

TEST_F(ImageLoaderTest, OnlyHttpsAddressesAreFetched) {
  for (const char* url : {"http://cdn.example/logo.png", "HTTP://cdn.example/a.png", "ftp://x/y.png", "file:///etc/x",
                          "https://", "https:///path", "https://host/a b.png", "", "logo.png",
                          "javascript:alert(1)"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(ImageLoader::isAllowedURL(url));
    // Two levels: the outer optional stays empty until the completion runs, and the inner one is
    // empty when there is no image.
    std::optional<std::optional<Image>> result;
    loader->loadImage(url, [&](std::optional<Image> image) { result = std::move(image); });
    EXPECT_FALSE(result);  // never inline
    MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
  }
  // The refusal has to come before the client, whatever the completion was told.
  EXPECT_TRUE(client->requests.empty());
  EXPECT_TRUE(ImageLoader::isAllowedURL("HTTPS://cdn.example/logo.png"));
}

TEST_F(ImageLoaderTest, OversizedFailedAndUndecodableBodiesGiveNoImage) {
  loader->setMaxBytes(1000);
  struct Case {
    const char* name;
    long status;
    std::string body;
    TransportError error;
  };
  // The header is 33 bytes, so the first body is 1033 against a cap of 1000. The fake passes it on
  // uncut, which leaves the loader itself to refuse it.
  std::vector<Case> cases = {
      {"over the cap", 200, testing::pngHeader(10, 10) + std::string(1000, 'x'), TransportError::none},
      {"not found", 404, testing::pngHeader(10, 10), TransportError::none},
      {"transport error", 0, "", TransportError::tls},
      {"not an image", 200, "<html>", TransportError::none},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Each case has its own address, so every load sends its own request and index i stays in
    // step.
    std::string url = "https://cdn.example/" + std::to_string(i) + ".png";
    std::optional<std::optional<Image>> result;
    loader->loadImage(url, [&](std::optional<Image> image) { result = std::move(image); });
    ASSERT_EQ(client->requests.size(), i + 1);
    EXPECT_EQ(client->requests[i].method, "GET");
    EXPECT_EQ(client->requests[i].maxBodyBytes, std::optional<size_t>(1000));
    client->respond(i, cases[i].status, cases[i].body, cases[i].error);
    MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_FALSE(loader->cachedImage(url));
  }
}

TEST_F(ImageLoaderTest, CachesAndSharesDownloads) {
  const std::string url = "https://cdn.example/visa.png";
  int delivered = 0;
  loader->loadImage(url, [&](std::optional<Image> image) { delivered += image ? 1 : 0; });
  loader->loadImage(url, [&](std::optional<Image> image) { delivered += image ? 1 : 0; });
  ASSERT_EQ(client->requests.size(), 1u);  // the second joins the first
  client->respond(0, 200, testing::pngHeader(32, 20));
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(delivered, 2);
  auto cached = loader->cachedImage(url);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->tag(), url);
  EXPECT_EQ(cached->pixelSize(), (Size{32, 20}));
  // Served from the cache, with no new request, yet the completion still needs the queue to run
  // before it is counted.
  loader->loadImage(url, [&](std::optional<Image> image) { delivered += image ? 1 : 0; });
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(delivered, 3);
  EXPECT_EQ(client->requests.size(), 1u);
}

TEST_F(ImageLoaderTest, ImageViewShowsPlaceholderThenTheLatestAddressOnly) {
  auto view = std::make_shared<ImageView>();
  auto placeholder = Image::fromData(testing::pngHeader(1, 1), "Checkout/Methods/Default");
  loader->setImage(view, "https://cdn.example/old.png", placeholder);
  // Read before the queue has run: the placeholder is set at once, not when the download ends.
  EXPECT_EQ(view->image()->tag(), "Checkout/Methods/Default");
  loader->setImage(view, "https://cdn.example/new.png", placeholder);  // a reused cell gets a new row
  ASSERT_EQ(client->requests.size(), 2u);
  client->respond(1, 200, testing::pngHeader(2, 2));
  // Old data must not replace new: the view now wants new.png, so the answer for old.png may not
  // be shown in it.
  client->respond(0, 200, testing::pngHeader(3, 3));  // the stale answer comes last
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(view->image()->tag(), "https://cdn.example/new.png");

  loader->setImage(view, std::nullopt, placeholder);
  EXPECT_EQ(view->image()->tag(), "Checkout/Methods/Default");
  // A refused address behaves like a failed one and leaves the placeholder in place, even though
  // the same path over https is cached.
  loader->setImage(view, "http://cdn.example/new.png", placeholder);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(view->image()->tag(), "Checkout/Methods/Default");
  loader->setImage(view, "https://cdn.example/new.png", std::nullopt);  // cached: at once
  EXPECT_EQ(view->image()->tag(), "https://cdn.example/new.png");
}

TEST_F(ImageLoaderTest, AViewGoneBeforeTheAnswerIsLeftAlone) {
  auto view = std::make_shared<ImageView>();
  loader->setImage(view, "https://cdn.example/a.png", std::nullopt);
  // Drops the test's reference while the download is still open. The answer must cope with a
  // missing view and still fill the cache.
  view.reset();
  client->respond(0, 200, testing::pngHeader(2, 2));
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(loader->cachedImage("https://cdn.example/a.png"));
}

// The cache keeps a byte budget however many images a list names: least recently used go first, and an image larger
// than the whole budget is delivered but not kept.
TEST_F(ImageLoaderTest, CacheIsBoundedByBytes) {
  const size_t image = 1000;
  loader->setCacheBytes(3 * image);
  // 33 is the header's length, so each body is exactly 1000 bytes and the budget of 3000 holds
  // three.
  auto body = [&](int n) { return testing::pngHeader(8, 8) + std::string(image - 33, char('a' + n)); };
  ASSERT_EQ(body(0).size(), image);
  auto url = [](int n) { return "https://cdn.example/" + std::to_string(n) + ".png"; };
  for (int n = 0; n < 3; ++n) {
    load(url(n));
    client->respond(size_t(n), 200, body(n));
  }
  // The main queue has not run in this test, so the cache must be filled by the answer itself and
  // not by the delivery of completions.
  EXPECT_EQ(loader->cachedBytes(), 3 * image);
  // The lookup counts as a use: the order from oldest to newest changes from 0, 1, 2 to 1, 2, 0.
  EXPECT_TRUE(loader->cachedImage(url(0)));  // used again: now the most recent
  for (int n = 3; n < 10; ++n) {
    load(url(n));
    client->respond(size_t(n), 200, body(n));
    EXPECT_LE(loader->cachedBytes(), 3 * image);
    // Image 3 pushes out 1, the oldest, so 0 is still here. This lookup renews 0 again, and it
    // then lasts until image 6 arrives.
    if (n == 3) {
      EXPECT_TRUE(loader->cachedImage(url(0)));
    }
  }
  EXPECT_FALSE(loader->cachedImage(url(1)));
  // Nothing looks up an image after n is 3, so the last three stored are the ones left.
  for (int n = 7; n < 10; ++n) EXPECT_TRUE(loader->cachedImage(url(n))) << n;

  std::optional<std::optional<Image>> big;
  loader->loadImage("https://cdn.example/big.png", [&](std::optional<Image> i) { big = std::move(i); });
  // Ten requests came before, so this one has index 10. Its 4033 bytes exceed the whole budget of
  // 3000.
  client->respond(10, 200, testing::pngHeader(8, 8) + std::string(4 * image, 'z'));
  MainQueue::shared().runUntilIdle();
  ASSERT_TRUE(big && *big);
  EXPECT_FALSE(loader->cachedImage("https://cdn.example/big.png"));
  EXPECT_LE(loader->cachedBytes(), 3 * image);
  // Lowering the budget takes effect at once: of the three images held, one at most can stay.
  loader->setCacheBytes(image);
  EXPECT_LE(loader->cachedBytes(), image);
  loader->clearCache();
  EXPECT_EQ(loader->cachedBytes(), 0u);
}

// Pixel dimensions are read from the header and checked before anything decodes the image.
TEST_F(ImageLoaderTest, ImagesOverThePixelCapGiveNoImage) {
  // A side may be at most 4096 and the total at most 4096 x 2048 = 8388608 pixels. 4096 x 2049 has
  // permitted sides but is one row, 4096 pixels, over.
  struct Case {
    uint32_t width, height;
    bool shown;
  } cases[] = {
      {20000, 20000, false}, {4097, 1, false}, {1, 4097, false}, {4096, 2049, false},  // over a side, over the count
      {4096, 2048, true},    {168, 108, true}, {1, 1, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::string url = "https://cdn.example/px" + std::to_string(i) + ".png";
    // The bare check and the full load below must agree for each size.
    EXPECT_EQ(ImageLoader::isWithinPixelCap({double(c.width), double(c.height)}), c.shown);
    std::optional<std::optional<Image>> result;
    loader->loadImage(url, [&](std::optional<Image> image) { result = std::move(image); });
    // The body is a header with no pixel data, so even 20000 x 20000 costs the test only a few
    // bytes.
    client->respond(i, 200, testing::pngHeader(c.width, c.height));
    MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->has_value(), c.shown);
    EXPECT_EQ(loader->cachedImage(url).has_value(), c.shown);
  }
}

// A few downloads at a time; the rest wait, and a waiting one that only image views wanted, which have moved on to
// other addresses, is never made.
TEST_F(ImageLoaderTest, DownloadsWaitTheirTurnAndStaleOnesAreDropped) {
  // Holds the views for the whole test, so that a download is dropped because its view moved on
  // and not because the view is gone.
  std::vector<std::shared_ptr<ImageView>> views;
  for (int n = 0; n < 10; ++n) {
    views.push_back(std::make_shared<ImageView>());
    loader->setImage(views.back(), "https://cdn.example/row" + std::to_string(n) + ".png", std::nullopt);
  }
  // Ten loads were asked for, but only the first batch reaches the client until one of them is
  // answered.
  ASSERT_EQ(client->requests.size(), ImageLoader::maxConcurrentDownloads);
  // Rows 4..9 scroll away before their turn: their cells show other rows now.
  for (int n = 4; n < 10; ++n) loader->setImage(views[size_t(n)], std::nullopt, std::nullopt);
  int delivered = 0;
  // A plain loadImage cannot move on as a view does, so it keeps row 9 wanted although that row's
  // own view has left.
  loader->loadImage("https://cdn.example/row9.png", [&](std::optional<Image> image) { delivered += image ? 1 : 0; });
  // Each answer frees a place, and the next request goes out within respond(), before the main
  // queue runs. Rows 0 to 3 must all be in this first batch; one still waiting would add to the
  // count checked next.
  for (size_t i = 0; i < ImageLoader::maxConcurrentDownloads; ++i) client->respond(i, 200, testing::pngHeader(2, 2));
  // Only row 9 was still wanted (by a caller that is not an image view).
  ASSERT_EQ(client->requests.size(), ImageLoader::maxConcurrentDownloads + 1);
  EXPECT_EQ(client->requests.back().url, "https://cdn.example/row9.png");
  client->respond(ImageLoader::maxConcurrentDownloads, 200, testing::pngHeader(2, 2));
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(delivered, 1);
  for (int n = 0; n < 4; ++n) EXPECT_TRUE(views[size_t(n)]->image()) << n;
  // Row 9 was downloaded, but for the plain caller: its former view must stay empty like the
  // others that moved on.
  for (int n = 4; n < 10; ++n) EXPECT_FALSE(views[size_t(n)]->image()) << n;
}

}  // namespace
}  // namespace pelora::platform
