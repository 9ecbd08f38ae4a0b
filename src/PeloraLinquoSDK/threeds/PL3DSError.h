// The engine's error type lives with the challenge-message cryptography that throws it too.
#pragma once

#include "PeloraLinquoSDK/jose/PL3DSError.h"
