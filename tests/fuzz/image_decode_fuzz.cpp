// The display's decoding of image bytes (downloads, base64 images of the challenge screens): the kit reads the
// header first, then GDK's decoder, whose own reading of the header is held to the same pixel cap before a pixel is
// decoded. A texture it makes is within the cap, holds the pixels the header promised and, drawn smaller, is no
// taller than asked; and no decode asks for more memory at once than an image within the cap needs. Decoding into
// textures needs no display, so this runs without one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/gtk/adapters/Textures.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELORA_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELORA_SANITIZED_ALLOCATOR 1
#endif

namespace {

// The largest single allocation since the last reset, from any library: what a decode asked for at once, whether or
// not it then touched the memory.
std::atomic<std::size_t> largestAllocation{0};

void noteAllocation(std::size_t size) {
  std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

}  // namespace

#ifdef PELORA_SANITIZED_ALLOCATOR
// The sanitizer's runtime owns the allocator and reports each allocation to a hook (declared here: not every
// compiler ships the header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
[[maybe_unused]] static const bool allocationsWatched = [] {
  // The runtime takes the two hooks together or neither.
  return __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t size) { noteAllocation(size); },
                                                   [](const volatile void*) {}) != 0;
}();
#else
// Otherwise the C allocator's entry points are wrapped: the program's definitions take the calls of every library.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

void* malloc(std::size_t size) noexcept {
  noteAllocation(size);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  std::size_t total = 0;
  noteAllocation(__builtin_mul_overflow(count, size, &total) ? SIZE_MAX : total);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
  noteAllocation(size);
  return __libc_realloc(pointer, size);
}
}
#endif

namespace {

// An image within the cap needs at most its pixels as RGBA in one piece; twice that leaves the decoders room for
// buffers of their own.
constexpr std::size_t kMostAtOnce = 2 * 4 * static_cast<std::size_t>(pelora::platform::ImageLoader::maxPixelCount);

// A logo's height in pixels on a dense screen: what the screens ask when they draw an image smaller.
constexpr int kDrawnHeight = 48;

void fail(const char* what, const pelora::platform::Image& image, GdkTexture* texture) {
  std::fprintf(stderr, "%s: %s header %g x %g, texture %d x %d\n", what, image.format().c_str(),
               image.pixelSize().width, image.pixelSize().height, gdk_texture_get_width(texture),
               gdk_texture_get_height(texture));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora::platform;
  const auto image = Image::fromData(pelora::fuzz::text(data, size));
  if (!image) return 0;
  const Size header = image->pixelSize();
  largestAllocation = 0;
  if (const auto texture = textureOf(*image)) {
    const Size decoded{double(gdk_texture_get_width(texture.get())), double(gdk_texture_get_height(texture.get()))};
    if (!ImageLoader::isWithinPixelCap(header) || !ImageLoader::isWithinPixelCap(decoded))
      fail("decoded over the cap", *image, texture.get());
    if (decoded.width != header.width || decoded.height != header.height)
      fail("decoded another size than the header's", *image, texture.get());
  }
  if (const auto texture = textureOf(*image, kDrawnHeight)) {
    const int height = gdk_texture_get_height(texture.get());
    if (!ImageLoader::isWithinPixelCap(header) || height > kDrawnHeight ||
        (header.height <= kDrawnHeight && height != header.height))
      fail("drawn small at another height", *image, texture.get());
  }
  if (largestAllocation > kMostAtOnce) {
    std::fprintf(stderr, "decoding a %s image of %g x %g pixels asked for %zu bytes at once\n", image->format().c_str(),
                 header.width, header.height, largestAllocation.load());
    std::abort();
  }
  return 0;
}
