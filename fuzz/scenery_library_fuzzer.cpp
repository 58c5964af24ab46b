// libFuzzer target: the reading of the simulator's Scenery Library
// (scenery.cfg), fed from memory through a stream, as fieldroll /library
// reads it.
#include <cstdio>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // a stream on no bytes cannot be opened
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    fuzz_scenery_library(file);
    std::fclose(file);
    return 0;
}
