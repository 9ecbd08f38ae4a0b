// Oversized but well-formed PNG images, for the tests of the kit's image limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelora::sandbox {

// A 64 x 64 PNG whose colour comes from `seed`, padded to exactly `totalBytes` with a private ancillary chunk that
// decoders skip: a large download of a small picture, different for every seed. `totalBytes` below the picture's own
// size gives just the picture.
std::string paddedPng(std::uint32_t seed, std::size_t totalBytes);

// A black RGB PNG of `side` x `side` pixels; 20,000 pixels square compress to about 1.2 MB. Built once per side and
// kept (building the largest takes a second or two).
const std::string& hugePng(std::uint32_t side);

}  // namespace pelora::sandbox
