// Standard output in batches: what buffer_console gives the C library is
// held until a write-out, whatever the file system's block size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(ConsoleBatches, HoldSixtyFourKibibytesUntilWrittenOut) {
    const fs::path file = test::fresh_folder() / "output";
    std::fflush(stdout);
    const int saved = dup(1);
    ASSERT_GE(saved, 0);
    const int into = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(into, 0);
    dup2(into, 1);
    close(into);

    platform::buffer_console();
    const std::string line = std::string(99, 'x') + "\n";
    // This test's output came first: a batch written out sets the stream
    // as the program's first batch finds it.
    std::fputs(line.c_str(), stdout);
    platform::flush_console();
    for (int i = 0; i < 600; ++i) std::fputs(line.c_str(), stdout);  // 60,000 bytes
    const auto held = fs::file_size(file);
    platform::flush_console();
    const auto written = fs::file_size(file);

    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(held, line.size()) << "written out before the batch was full";
    EXPECT_EQ(written, 601u * line.size());
}

}  // namespace
