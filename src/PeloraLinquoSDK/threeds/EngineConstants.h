// Build-time constants of the engine.
#pragma once

#include <cstddef>

namespace pelora::engine {

// The reference number of the certified SDK (29 characters): enters the device data, the authentication request and
// the challenge-key derivation.
inline constexpr const char* kSdkReferenceNumber = "3DS_LOA_SDK_PLLQ_020100_00412";

// What a CRes may ask the challenge screens to show. Past these the CRes is refused as badly formatted (EMV error 203)
// before any screen is built, so a hostile ACS can't make the screens lay out megabytes of text or thousands of boxes.
// Each is far above what an ACS sends: EMV's longest display text is 350 characters and select challenges offer a
// handful of choices of a few dozen characters each.
// Characters (as a reader counts them) in one text of the CRes (labels, information texts, image and app addresses);
// the HTML page is bounded by the answer's size only.
inline constexpr std::size_t kMaxCResTextCharacters = 4096;
// Bytes of such a text, so that a few characters made of thousands of combining marks are refused too (and a long
// text is refused before it is counted).
inline constexpr std::size_t kMaxCResTextBytes = 32 * 1024;
// Choices of a select challenge.
inline constexpr std::size_t kMaxChallengeChoices = 100;
// Characters of a choice's name (the answer sent) and of its text. A screen shows every choice as an option of its
// own, whose text the display lays out at each width it tries while sizing the window: a hundred choices of 4,096
// characters took it 5 to 10 s of processor time, a hundred of 128 (one word of wide letters, the screen's other
// texts at their bound) up to 1.3 s, a hundred of 64 under 1 s, which leaves room for a busy machine.
inline constexpr std::size_t kMaxChoiceTextCharacters = 64;
// Bytes of such a name or text, eight a character as for the texts above, so that a choice of a few characters made
// of hundreds of combining marks costs no more than one of words.
inline constexpr std::size_t kMaxChoiceTextBytes = 8 * kMaxChoiceTextCharacters;

}  // namespace pelora::engine
