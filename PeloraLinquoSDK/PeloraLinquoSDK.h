// Umbrella header: includes every public header of the kit.
#pragma once

#include "PeloraLinquoSDK/Version.h"
