/*
 * Fetches images over HTTPS and hands them to completions or image views, from an in-memory cache
 * when possible. A request that misses the cache becomes a waiter under its address;
 * startDownloads takes addresses off the queue while slots are free, and finish serves the
 * waiters, fills the cache and starts the next downloads. Image view requests carry a ticket, so a
 * result that the view no longer wants is not shown. One mutex guards the shared state and is
 * released before a request is sent or a view is changed.
 */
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
  // Made under the lock, so threads that ask at the same time get the same client.
  if (!client_) client_ = sharedCurlHttpClient();
  return client_;
}

bool ImageLoader::isAllowedURL(const std::string& url) {
  static const std::string scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  char first = url[scheme.size()];
  // One of these right after the scheme means that the host is missing.
  if (first == '/' || first == '?' || first == '#' || first == ':' || first == '@') return false;
  // Spaces, control characters and DEL are refused anywhere in the address.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

bool ImageLoader::isWithinPixelCap(Size pixels) {
  // The two limits work together: 4096 x 2048 is exactly the pixel count allowed, while 4096 x
  // 2049 fails although each side fits. NaN fails the first comparisons.
  return pixels.width > 0 && pixels.height > 0 && pixels.width <= maxPixelsPerSide &&
         pixels.height <= maxPixelsPerSide && pixels.width * pixels.height <= maxPixelCount;
}

void ImageLoader::setCacheBytes(size_t bytes) {
  std::lock_guard lock(mutex_);
  cacheBytes_ = bytes;
  evictLocked(cacheBytes_);
}

std::optional<Image> ImageLoader::cachedImage(const std::string& url) const {
  std::lock_guard lock(mutex_);
  auto it = cache_.find(url);
  if (it == cache_.end()) return std::nullopt;
  // Moves the address to the most recently used end. splice keeps the iterator stored in the entry
  // valid.
  uses_.splice(uses_.end(), uses_, it->second.use);
  return it->second.image;
}

size_t ImageLoader::cachedBytes() const {
  std::lock_guard lock(mutex_);
  return heldBytes_;
}

void ImageLoader::clearCache() {
  std::lock_guard lock(mutex_);
  evictLocked(0);
}

void ImageLoader::evictLocked(size_t budget) {
  while (heldBytes_ > budget && !uses_.empty()) {
    // Needs mutex_ held. cache_ and uses_ hold the same addresses, so the lookup succeeds; the
    // size is subtracted while the entry still exists.
    auto it = cache_.find(uses_.front());
    heldBytes_ -= it->second.image.data().size();
    cache_.erase(it);
    uses_.pop_front();
  }
}

void ImageLoader::loadImage(const std::string& url, Completion completion) {
  if (!isAllowedURL(url)) {
    // Posted rather than called, so the completion runs on the main queue whichever thread asked.
    if (completion) MainQueue::shared().post([c = std::move(completion)] { c(std::nullopt); });
    return;
  }
  if (auto cached = cachedImage(url)) {
    if (completion) MainQueue::shared().post([c = std::move(completion), image = std::move(cached)] { c(image); });
    return;
  }
  enqueue(url, Waiter{std::move(completion), {}, 0});
  startDownloads();
}

void ImageLoader::enqueue(const std::string& url, Waiter waiter) {
  std::lock_guard lock(mutex_);
  // The entry stays until finish takes it or startDownloads drops it, so a list of one means that
  // no download for this address is queued or running.
  auto& waiting = waiters_[url];
  waiting.push_back(std::move(waiter));
  if (waiting.size() == 1) queued_.push_back(url);  // else it joins the download waiting or under way
}

bool ImageLoader::wantedLocked(const Waiter& waiter) const {
  if (waiter.ticket == 0) return true;
  auto it = wanted_.find(waiter.view);
  // A view that has gone, or has since been given a newer ticket, no longer wants the image.
  return !waiter.view.expired() && it != wanted_.end() && it->second == waiter.ticket;
}

void ImageLoader::startDownloads() {
  while (true) {
    HttpRequest request;
    {
      std::lock_guard lock(mutex_);
      if (running_ >= maxConcurrentDownloads || queued_.empty()) return;
      std::string url = queued_.front();
      queued_.pop_front();
      auto it = waiters_.find(url);
      if (it == waiters_.end()) continue;
      // Image views that scrolled on to other rows before their turn came don't need this image any more.
      if (std::none_of(it->second.begin(), it->second.end(), [this](const Waiter& w) { return wantedLocked(w); })) {
        waiters_.erase(it);
        continue;
      }
      // Counted under the lock and before sending, so concurrent callers can't go over the limit;
      // finish gives the slot back.
      ++running_;
      request.url = url;
      request.method = "GET";
      request.timeout = timeout_;
      request.maxBodyBytes = maxBytes_;
    }
    std::string url = request.url;
    // Kept with the request, so a later setMaxBytes doesn't change the limit for this download.
    size_t cap = *request.maxBodyBytes;
    std::weak_ptr<bool> alive = alive_;
    // Sent with the lock released: client() takes the same mutex, which is not recursive, and so
    // does finish.
    client()->send(std::move(request), [this, alive, url, cap](HttpResponse response) {
      // The callback holds a plain pointer to the loader; this token expires with it, and a
      // response arriving after that is dropped.
      if (alive.expired()) return;
      std::optional<Image> image;
      if (response.error == TransportError::none && response.status >= 200 && response.status < 300 &&
          response.body.size() <= cap) {
        // Only the header is read here; an image claiming more pixels than the cap is never decoded.
        image = Image::fromData(std::move(response.body), url);
        if (image && !isWithinPixelCap(image->pixelSize())) image.reset();
      }
      // Called for failures too, with no image: otherwise the slot would stay taken and the
      // waiters would get no answer.
      finish(url, std::move(image));
    });
  }
}

void ImageLoader::finish(const std::string& url, std::optional<Image> image) {
  {
    std::lock_guard lock(mutex_);
    --running_;
    std::vector<Waiter> waiting;
    auto it = waiters_.find(url);
    if (it != waiters_.end()) {
      waiting = std::move(it->second);
      waiters_.erase(it);
    }
    // Posted before the image is in the cache for others to see: a later request answered from the cache then
    // completes after the requests this download served, as it would had it joined them.
    for (auto& w : waiting) {
      if (w.completion) MainQueue::shared().post([c = std::move(w.completion), image] { c(image); });
    }
    size_t size = image ? image->data().size() : 0;
    // An image larger than the whole budget is handed out but not kept.
    if (image && size <= cacheBytes_) {
      // The address can be cached already: loadImage checks the cache and enqueues under separate
      // locks, and a download may finish in between. The old size is then taken off before the new
      // one is added.
      auto found = cache_.find(url);
      if (found != cache_.end()) {
        heldBytes_ -= found->second.image.data().size();
        found->second.image = *image;
        uses_.splice(uses_.end(), uses_, found->second.use);
      } else {
        cache_.emplace(url, Entry{*image, uses_.insert(uses_.end(), url)});
      }
      heldBytes_ += size;
      // The new image is at the recently used end and fits the budget, so older ones go first.
      // With a budget of 8 MB, 7 held and 2 added, they are dropped until at most 8 remain.
      evictLocked(cacheBytes_);
    }
  }
  startDownloads();
}

void ImageLoader::setImage(const std::shared_ptr<ImageView>& imageView, const std::optional<std::string>& url,
                           std::optional<Image> placeholder) {
  if (!imageView) return;
  uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    // Clears out views that have gone, so the map doesn't keep growing as views come and go.
    std::erase_if(wanted_, [](const auto& entry) { return entry.first.expired(); });
    ticket = nextTicket_++;
    // Recorded even when there is no address or the image is cached, so an earlier download can't
    // overwrite what is shown now.
    wanted_[imageView] = ticket;
  }
  if (url) {
    if (auto cached = cachedImage(*url)) {
      imageView->setImage(cached);
      return;
    }
  }
  imageView->setImage(std::move(placeholder));
  if (!url || !isAllowedURL(*url)) return;
  std::weak_ptr<ImageView> weakView = imageView;
  std::weak_ptr<bool> alive = alive_;
  Completion show = [this, alive, weakView, ticket](std::optional<Image> image) {
    auto view = weakView.lock();
    if (!view || !image || alive.expired()) return;
    {
      std::lock_guard lock(mutex_);
      auto it = wanted_.find(weakView);
      if (it == wanted_.end() || it->second != ticket) return;  // the view was given another address since
    }
    // Runs after the lock is released, so view code isn't called with the mutex held.
    view->setImage(std::move(image));
  };
  enqueue(*url, Waiter{std::move(show), weakView, ticket});
  startDownloads();
}

}  // namespace pelora::platform
