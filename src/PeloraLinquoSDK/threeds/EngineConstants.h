// Build-time constants of the engine.
#pragma once

namespace pelora::engine {

// The reference number of the certified SDK (29 characters): enters the device data, the authentication request and
// the challenge-key derivation.
inline constexpr const char* kSdkReferenceNumber = "3DS_LOA_SDK_PLLQ_020100_00412";

}  // namespace pelora::engine
