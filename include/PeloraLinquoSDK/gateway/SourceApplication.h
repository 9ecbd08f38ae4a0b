// The public surfaces that start gateway work; the tag every request body carries under "sourceApplication".
#pragma once

namespace pelora {

enum class SourceApplication { direct, fields, checkout };

// "IOS_MOBILE_SDK_DIRECT", "IOS_MOBILE_SDK_FIELDS" or "IOS_MOBILE_SDK_CHECKOUT".
inline const char* requestValue(SourceApplication source) {
  switch (source) {
    case SourceApplication::direct:
      return "IOS_MOBILE_SDK_DIRECT";
    case SourceApplication::fields:
      return "IOS_MOBILE_SDK_FIELDS";
    case SourceApplication::checkout:
      return "IOS_MOBILE_SDK_CHECKOUT";
  }
  return "IOS_MOBILE_SDK_DIRECT";
}

}  // namespace pelora
