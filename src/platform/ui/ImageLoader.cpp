#include "platform/ui/ImageLoader.h"

#include <algorithm>
#include <cctype>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ImageView.h"

namespace pelora::platform {

ImageLoader& ImageLoader::shared() {
  static ImageLoader* loader = new ImageLoader();  // never destroyed: downloads may finish at exit
  return *loader;
}

ImageLoader::ImageLoader(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

ImageLoader::~ImageLoader() = default;

void ImageLoader::setHttpClient(std::shared_ptr<HttpClient> client) {
  std::lock_guard lock(mutex_);
  client_ = std::move(client);
}

void ImageLoader::setMaxBytes(size_t bytes) {
  std::lock_guard lock(mutex_);
  maxBytes_ = bytes;
}

void ImageLoader::setTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  timeout_ = timeout;
}

std::shared_ptr<HttpClient> ImageLoader::client() {
  std::lock_guard lock(mutex_);
  if (!client_) client_ = makeCurlHttpClient();
  return client_;
}

bool ImageLoader::isAllowedURL(const std::string& url) {
  static const std::string scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  char first = url[scheme.size()];
  if (first == '/' || first == '?' || first == '#' || first == ':' || first == '@') return false;
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

std::optional<Image> ImageLoader::cachedImage(const std::string& url) const {
  std::lock_guard lock(mutex_);
  auto it = cache_.find(url);
  if (it == cache_.end()) return std::nullopt;
  return it->second;
}

void ImageLoader::clearCache() {
  std::lock_guard lock(mutex_);
  cache_.clear();
  cacheOrder_.clear();
}

void ImageLoader::loadImage(const std::string& url, Completion completion) {
  auto deliver = [](Completion c, std::optional<Image> image) {
    if (c) MainQueue::shared().post([c = std::move(c), image = std::move(image)] { c(image); });
  };
  if (!isAllowedURL(url)) {
    deliver(std::move(completion), std::nullopt);
    return;
  }
  HttpRequest request;
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(url); it != cache_.end()) {
      deliver(std::move(completion), it->second);
      return;
    }
    auto& waiting = inFlight_[url];
    waiting.push_back(std::move(completion));
    if (waiting.size() > 1) return;  // joins the download under way
    request.url = url;
    request.method = "GET";
    request.timeout = timeout_;
    request.maxBodyBytes = maxBytes_;
  }
  size_t cap = *request.maxBodyBytes;
  std::weak_ptr<bool> alive = alive_;
  client()->send(std::move(request), [this, alive, url, cap](HttpResponse response) {
    if (alive.expired()) return;
    std::optional<Image> image;
    if (response.error == TransportError::none && response.status >= 200 && response.status < 300 &&
        response.body.size() <= cap) {
      image = Image::fromData(std::move(response.body), url);
    }
    finish(url, std::move(image));
  });
}

void ImageLoader::finish(const std::string& url, std::optional<Image> image) {
  std::vector<Completion> waiting;
  {
    std::lock_guard lock(mutex_);
    auto it = inFlight_.find(url);
    if (it != inFlight_.end()) {
      waiting = std::move(it->second);
      inFlight_.erase(it);
    }
    if (image) {
      if (cache_.insert_or_assign(url, *image).second) cacheOrder_.push_back(url);
      while (cacheOrder_.size() > defaultCacheEntries) {
        cache_.erase(cacheOrder_.front());
        cacheOrder_.erase(cacheOrder_.begin());
      }
    }
  }
  for (auto& c : waiting) {
    if (c) MainQueue::shared().post([c = std::move(c), image] { c(image); });
  }
}

void ImageLoader::setImage(const std::shared_ptr<ImageView>& imageView, const std::optional<std::string>& url,
                           std::optional<Image> placeholder) {
  if (!imageView) return;
  uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(wanted_, [](const auto& entry) { return entry.first.expired(); });
    ticket = nextTicket_++;
    wanted_[imageView] = ticket;
  }
  if (url) {
    if (auto cached = cachedImage(*url)) {
      imageView->setImage(cached);
      return;
    }
  }
  imageView->setImage(std::move(placeholder));
  if (!url) return;
  std::weak_ptr<ImageView> weakView = imageView;
  std::weak_ptr<bool> alive = alive_;
  loadImage(*url, [this, alive, weakView, ticket](std::optional<Image> image) {
    auto view = weakView.lock();
    if (!view || !image || alive.expired()) return;
    {
      std::lock_guard lock(mutex_);
      auto it = wanted_.find(weakView);
      if (it == wanted_.end() || it->second != ticket) return;  // the view was given another address since
    }
    view->setImage(std::move(image));
  });
}

}  // namespace pelora::platform
