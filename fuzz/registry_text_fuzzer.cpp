// libFuzzer target: the reading of a Wine prefix's "system.reg", as the
// locator reads the simulator's value from it on Linux.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_registry_text(data, size);
    return 0;
}
