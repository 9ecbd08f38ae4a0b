// The small pictures the challenge screens carry inside the kit (embedded PNG, decoded on use).
#pragma once

#include <optional>

#include "platform/ui/Image.h"

namespace pelora::challengeimages {

// 30 x 30 pixels each, drawn into 22-point boxes.
platform::Image checkBoxChecked();
platform::Image checkBoxUnchecked();
platform::Image radioChecked();
platform::Image radioUnchecked();
// 14 x 8 pixels: the chevron of an information section.
platform::Image chevron();
// 57 x 50 pixels: the warning sign beside the challenge text.
platform::Image warningSign();

}  // namespace pelora::challengeimages
