// Downloads images for image views, with a placeholder and an in-memory cache.
//
// Only https addresses are fetched (TLS verified by the HTTP client); bodies over the size cap, non-2xx answers and
// bytes that are no image give no image. Completions run once, on the main queue. Requests for an address already
// in flight share the one download. Safe from any thread, except setImage (main thread, like every view).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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
  static constexpr size_t defaultCacheEntries = 64;

  // The process-wide loader over the libcurl client.
  static ImageLoader& shared();
  // `client` null: the libcurl client, made on first use.
  explicit ImageLoader(std::shared_ptr<HttpClient> client = nullptr);
  ~ImageLoader();

  void setHttpClient(std::shared_ptr<HttpClient> client);
  void setMaxBytes(size_t bytes);
  void setTimeout(std::chrono::milliseconds timeout);

  // True for an absolute https address with a host.
  static bool isAllowedURL(const std::string& url);

  // The image at `url`, from the cache or the network. A refused address completes with none without a request.
  void loadImage(const std::string& url, Completion completion);
  // Shows `placeholder` at once, then the image of `url` when it arrives and the view still wants that address
  // (a later call for the same view wins). No address, a refused one or a failed download leave the placeholder.
  void setImage(const std::shared_ptr<ImageView>& imageView, const std::optional<std::string>& url,
                std::optional<Image> placeholder);

  std::optional<Image> cachedImage(const std::string& url) const;
  void clearCache();

 private:
  std::shared_ptr<HttpClient> client();
  void finish(const std::string& url, std::optional<Image> image);

  mutable std::mutex mutex_;
  std::shared_ptr<HttpClient> client_;
  size_t maxBytes_ = defaultMaxBytes;
  std::chrono::milliseconds timeout_{30000};
  std::map<std::string, Image> cache_;
  std::vector<std::string> cacheOrder_;  // oldest first
  std::map<std::string, std::vector<Completion>> inFlight_;
  // Which request each image view waits for.
  std::map<std::weak_ptr<ImageView>, uint64_t, std::owner_less<std::weak_ptr<ImageView>>> wanted_;
  uint64_t nextTicket_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelora::platform
