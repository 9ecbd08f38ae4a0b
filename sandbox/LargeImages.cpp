/*
 * Assembles PNG files chunk by chunk, with zlib supplying the CRCs and the compression. Both
 * public functions write the header, one image-data chunk and the end chunk; they differ in how
 * the size is reached. One compresses a small picture in memory and fills up with a padding chunk,
 * the other streams identical rows through deflate and keeps the result.
 */
#include "sandbox/LargeImages.h"

#include <zlib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pelora::sandbox {
namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts `data` alone, while the CRC covers type and data together. A chunk thus costs
// 12 bytes beyond its data.
void chunk(std::string& out, const char type[4], const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type, 4);
  typed += data;
  out += typed;
  put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                              static_cast<uInt>(typed.size()))));
}

std::string header(std::uint32_t width, std::uint32_t height, std::uint8_t colourType) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  // The braces select the initializer-list constructor, so the zeros are stored as bytes and IHDR
  // gets its 13: 4 + 4 + 5.
  ihdr += std::string{8, static_cast<char>(colourType), 0, 0, 0};  // 8 bits, no interlace
  chunk(png, "IHDR", ihdr);
  return png;
}

// Deflates `rows` copies of one scanline (filter byte + `rowBytes` zeros) row by row, so the raw image never exists
// in memory.
std::string deflateBlankRows(std::uint32_t rows, std::size_t rowBytes) {
  z_stream z{};
  // Runs of zeros: run-length matching gives the same ratio as a full search, many times faster.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) throw std::runtime_error("deflateInit2 failed");
  std::vector<unsigned char> row(rowBytes + 1, 0);
  std::string out;
  std::vector<unsigned char> buffer(1 << 16);
  // One pass more than there are rows: the extra one feeds no input and only finishes the stream.
  for (std::uint32_t r = 0; r <= rows; ++r) {
    bool last = r == rows;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int status;
    // A completely filled buffer may mean that more output is waiting, so deflate runs again until
    // it leaves room, and in the last pass until the stream has ended.
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string paddedPng(std::uint32_t seed, std::size_t totalBytes) {
  constexpr std::uint32_t side = 64;
  std::string raw;
  for (std::uint32_t y = 0; y < side; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < side; ++x) {
      // The lowest seed byte is red, the next green, the third blue: 0x010203 gives 3, 2, 1.
      raw += std::string{static_cast<char>(seed), static_cast<char>(seed >> 8), static_cast<char>(seed >> 16)};
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string idat(size, '\0');
  compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  // compress() has replaced the worst-case bound in `size` with the real length.
  idat.resize(size);
  std::string png = header(side, side, 2);
  chunk(png, "IDAT", idat);
  constexpr std::size_t chunkOverhead = 12;  // length, type, CRC
  constexpr std::size_t iendBytes = 12;
  if (png.size() + chunkOverhead + iendBytes < totalBytes) {
    std::string padding(totalBytes - png.size() - chunkOverhead - iendBytes, '\0');
    for (std::size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    // The letter case matters to decoders: a lower-case first letter marks the chunk as ancillary,
    // a lower-case second as private.
    chunk(png, "pdDg", padding);
  }
  chunk(png, "IEND", "");
  return png;
}

// The lock is held while building, so callers asking for the same side at once wait instead of
// building twice. Entries are not removed and map nodes do not move, so the returned reference
// stays valid.
const std::string& hugePng(std::uint32_t side) {
  static std::mutex mutex;
  static std::map<std::uint32_t, std::string> built;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = built.find(side);
  if (it != built.end()) return it->second;
  std::string png = header(side, side, 2);
  chunk(png, "IDAT", deflateBlankRows(side, std::size_t(side) * 3));
  chunk(png, "IEND", "");
  return built.emplace(side, std::move(png)).first->second;
}

}  // namespace pelora::sandbox
