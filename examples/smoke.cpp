// Smoke program: shows the kit links and reports its version.
#include <cstdio>

#include "PeloraLinquoSDK/PeloraLinquoSDK.h"

int main() {
  std::printf("PeloraLinquoSDK %s\n", pelora::kSdkVersion);
  return 0;
}
