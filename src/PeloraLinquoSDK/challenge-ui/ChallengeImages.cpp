/*
 * Keeps the challenge screens' pictures as base64 text compiled into the program, so no resource
 * file has to be found at run time. Each public function passes its own constant to one shared
 * decoder, together with a tag naming the picture. Nothing is cached here: every call goes through
 * the decoder again.
 */
#include "PeloraLinquoSDK/challenge-ui/ChallengeImages.h"

#include <stdexcept>
#include <string>

namespace pelora::challengeimages {
namespace {

// clang-format off
const char* const kCheckBoxChecked =
    "iVBORw0KGgoAAAANSUhEUgAAAB4AAAAeCAYAAAA7MK6iAAAAaElEQVR42u3VQQrAIBADQF/ny/xYX2bxIBTR2kQIlE3Aa+bguqYU"
    "NrlcVXEMGzb8H7hFDvdI4Wdk8A6F4LcSFIXhXdlXlIJXpQgK3/GqHEWp4RoRBqWnehbZ5jpBj98xi/p3MhwEDpMbhN71zR4kkwUA"
    "AAAASUVORK5CYII="
    ;
// The compiler joins adjacent literals with nothing between them, so a string may be split at
// other points, but no character may be added or lost.
const char* const kCheckBoxUnchecked =
    "iVBORw0KGgoAAAANSUhEUgAAAB4AAAAeCAYAAAA7MK6iAAAAM0lEQVR42u3WwQkAMAwCwIzu5s0ULQVP8H3gy5naJDkv+h98e1Ew"
    "GAwGg8FgcCPc86trshUo31BlZSZFAAAAAElFTkSuQmCC"
    ;
const char* const kRadioChecked =
    "iVBORw0KGgoAAAANSUhEUgAAAB4AAAAeCAYAAAA7MK6iAAAAdUlEQVR42mNgGAU4gFvLwf/EYLpbSFUHkGMQRZZT6nqy9VMrvkgy"
    "h9qJhCjziAkeUhMTUUFOrqXE6qOJpWRbjk8jNfIwyRZTqwAZtXjU4sFj8YBlJ5oXIANWZA5oJTFg1eKANgQGtOkzYI29AW/eDmiD"
    "ftgBAFsuDjZM36rrAAAAAElFTkSuQmCC"
    ;
const char* const kRadioUnchecked =
    "iVBORw0KGgoAAAANSUhEUgAAAB4AAAAeCAYAAAA7MK6iAAAAZElEQVR42u2W2wkAIAwDHb2b6wRi7CsiCfhprmBtM4a0kZlN5LQD"
    "UwvwGIXg0erd97Pe68onu0kgv4ruhDzTvwTiWwU9+gsssMACPzm94FndviRoa5EaBKjRhxb26PGWGui/0wIpCHt4jTLFYQAAAABJ"
    "RU5ErkJggg=="
    ;
const char* const kChevron =
    "iVBORw0KGgoAAAANSUhEUgAAAA4AAAAICAYAAADJEc7MAAAAMklEQVR42mNoaGj4z0AiAOsBEaRoRlFPrGas6ghpxiuPS5IoF6Er"
    "IikMYIpJDTiibAIAL6RF5ahLxE0AAAAASUVORK5CYII="
    ;
const char* const kWarning =
    "iVBORw0KGgoAAAANSUhEUgAAADkAAAAyCAYAAADm33NGAAAA4ElEQVR42u3ayRHDIAxAUfqvJ4Wlg/iUUxysFUvfaEZ3PRYBM4yx"
    "Y4cp3q/x2UgC8JsbSQBioXjkGRAFnQExUDxSAmwPxSM1wLbQE8BPtkb+maVLZBvoZCmKkC2geORFUxEjS0PxSMHxoEKWhOKRwoNe"
    "jSwDVdxmTMgSUDxSeS81I2+F4pGGF4YLuRxqfEa5kUuheKSlsEjkEigeaS0qGpkKxSM9BWUlHhgOxSMrA8OggYWENp4wZPBopyFd"
    "UDwyYd+kItXQpOaQjlRBO3RUF7IzUAzFIwnAKZQExH9te2wckFuKXL6fg7MAAAAASUVORK5CYII="
    ;
// clang-format on

platform::Image decode(const char* base64, const char* tag) {
  // The tag goes to the image loader as well as into the error text below.
  auto image = platform::Image::fromBase64(base64, tag);
  // The input is a constant, not user data, so a failure means a damaged string in the source,
  // hence logic_error. A bad warning string would report "embedded image does not decode:
  // warningSign".
  if (!image) throw std::logic_error(std::string("embedded image does not decode: ") + tag);
  return *image;
}

}  // namespace

// Each tag repeats its function's name, so keep the two in step when renaming or adding a picture;
// the message is what leads back to the constant. Callers should be ready for the exception, as
// none of these functions catches it.
platform::Image checkBoxChecked() { return decode(kCheckBoxChecked, "checkBoxChecked"); }
platform::Image checkBoxUnchecked() { return decode(kCheckBoxUnchecked, "checkBoxUnchecked"); }
platform::Image radioChecked() { return decode(kRadioChecked, "radioChecked"); }
platform::Image radioUnchecked() { return decode(kRadioUnchecked, "radioUnchecked"); }
platform::Image chevron() { return decode(kChevron, "chevron"); }
platform::Image warningSign() { return decode(kWarning, "warningSign"); }

}  // namespace pelora::challengeimages
