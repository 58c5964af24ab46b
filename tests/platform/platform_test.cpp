// The platform layer's calls that behave alike on both systems.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(Platform, RunningOutOfMemoryEndsTheProgramWithStatusOne) {
    // More than any machine has. The heap's answer must be a null that the
    // program handles, not an exception that ends it in a crash report.
    EXPECT_EXIT(platform::alloc_zeroed(std::size_t{1} << 62), testing::ExitedWithCode(1), "");
}

}  // namespace
