// Downloads images for image views, with a placeholder and an in-memory cache.
//
// Only https addresses are fetched (TLS verified by the HTTP client); bodies over the size cap, non-2xx answers,
// bytes that are no image and images over the pixel cap give no image. The cache holds at most cacheBytes of image
// data, dropping the least recently used first, so its memory does not grow with the number or the size of the
// images a list names. At most maxConcurrentDownloads run at once; the others wait their turn, and a waiting
// download that only image views wanted, and that none of them wants any longer, is dropped. Completions run once,
// on the main queue. Requests for an address already waiting or in flight share the one download. Safe from any
// thread, except setImage (main thread, like every view).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace pelora::platform {

class HttpClient;
class ImageView;

class ImageLoader {
 public:
  using Completion = std::function<void(std::optional<Image>)>;
  static constexpr size_t defaultMaxBytes = 2 * 1024 * 1024;
  static constexpr size_t defaultCacheBytes = 8 * 1024 * 1024;
  static constexpr size_t maxConcurrentDownloads = 4;
  // The screens draw outside images at most a screen wide (about 1,300 pixels at 3x; logos and issuer images far
  // less). A few times that on a side, and a pixel count a full decode keeps small (32 MB as RGBA), is the most an
  // image may claim before anything decodes it.
  static constexpr double maxPixelsPerSide = 4096;
  static constexpr double maxPixelCount = 8 * 1024 * 1024;

  // The process-wide loader over the libcurl client.
  static ImageLoader& shared();
  // `client` null: the libcurl client, made on first use.
  explicit ImageLoader(std::shared_ptr<HttpClient> client = nullptr);
  ~ImageLoader();

  void setHttpClient(std::shared_ptr<HttpClient> client);
  void setMaxBytes(size_t bytes);
  void setTimeout(std::chrono::milliseconds timeout);
  // The cache's budget; lowering it drops images at once.
  void setCacheBytes(size_t bytes);

  // True for an absolute https address with a host.
  static bool isAllowedURL(const std::string& url);
  // True when an image of these pixel dimensions (read from its header) may be decoded and shown.
  static bool isWithinPixelCap(Size pixels);

  // The image at `url`, from the cache or the network. A refused address completes with none without a request.
  void loadImage(const std::string& url, Completion completion);
  // Shows `placeholder` at once, then the image of `url` when it arrives and the view still wants that address
  // (a later call for the same view wins). No address, a refused one or a failed download leave the placeholder.
  void setImage(const std::shared_ptr<ImageView>& imageView, const std::optional<std::string>& url,
                std::optional<Image> placeholder);

  std::optional<Image> cachedImage(const std::string& url) const;
  // The bytes of image data the cache holds.
  size_t cachedBytes() const;
  void clearCache();

 private:
  struct Waiter {
    Completion completion;
    // For an image view's request: the view and the ticket it must still hold. Ticket 0: always wanted.
    std::weak_ptr<ImageView> view;
    uint64_t ticket = 0;
  };
  struct Entry {
    Image image;
    std::list<std::string>::iterator use;
  };
  void enqueue(const std::string& url, Waiter waiter);
  // Starts waiting downloads while fewer than the limit run. Called without the lock held.
  void startDownloads();
  void finish(const std::string& url, std::optional<Image> image);
  void evictLocked(size_t budget);
  bool wantedLocked(const Waiter& waiter) const;
  std::shared_ptr<HttpClient> client();

  mutable std::mutex mutex_;
  std::shared_ptr<HttpClient> client_;
  size_t maxBytes_ = defaultMaxBytes;
  size_t cacheBytes_ = defaultCacheBytes;
  std::chrono::milliseconds timeout_{30000};
  std::map<std::string, Entry> cache_;
  mutable std::list<std::string> uses_;  // least recently used first
  size_t heldBytes_ = 0;
  std::map<std::string, std::vector<Waiter>> waiters_;  // per address waiting or in flight
  std::deque<std::string> queued_;
  size_t running_ = 0;
  // Which request each image view waits for.
  std::map<std::weak_ptr<ImageView>, uint64_t, std::owner_less<std::weak_ptr<ImageView>>> wanted_;
  uint64_t nextTicket_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelora::platform
