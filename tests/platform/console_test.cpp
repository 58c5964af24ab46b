// Standard output in batches: what buffer_console gives the C library is
// held until a write-out, whatever the file system's block size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/console.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Standard output sent to `file` for as long as it lives.
class OutputInto {
public:
    explicit OutputInto(const fs::path& file) {
        std::fflush(stdout);
        saved_ = dup(1);
        const int into = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ >= 0 && into >= 0) {
            dup2(into, 1);
            sent_ = true;
        }
        if (into >= 0) close(into);
    }
    ~OutputInto() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    OutputInto(const OutputInto&) = delete;
    OutputInto& operator=(const OutputInto&) = delete;
    bool sent() const { return sent_; }

private:
    int saved_ = -1;
    bool sent_ = false;
};

const std::string line = std::string(99, 'x') + "\n";

TEST(ConsoleBatches, HoldSixtyFourKibibytesUntilWrittenOut) {
    const fs::path file = test::fresh_folder() / "output";
    std::uintmax_t held = 0;
    std::uintmax_t written = 0;
    {
        const OutputInto output(file);
        ASSERT_TRUE(output.sent());
        platform::buffer_console();
        // This test's output came first: a batch written out sets the stream
        // as the program's first batch finds it.
        std::fputs(line.c_str(), stdout);
        platform::flush_console();
        for (int i = 0; i < 600; ++i) std::fputs(line.c_str(), stdout);  // 60,000 bytes
        held = fs::file_size(file);
        platform::flush_console();
        written = fs::file_size(file);
    }
    EXPECT_EQ(held, line.size()) << "written out before the batch was full";
    EXPECT_EQ(written, 601u * line.size());
}

// While a scan prints its counters, they reach a pipe or a file as it goes,
// not only at the end: once the time between write-outs has passed, the
// next print writes out what was held since the last one.
TEST(ConsoleBatches, PrintsAfterTheirTimeAreWrittenOutAsTheRunGoes) {
    const fs::path file = test::fresh_folder() / "output";
    std::uintmax_t written = 0;
    {
        const OutputInto output(file);
        ASSERT_TRUE(output.sent());
        platform::buffer_console();
        std::fputs(line.c_str(), stdout);
        platform::flush_console();
        for (int i = 0; i < 3; ++i) std::fputs(line.c_str(), stdout);
        // More than the time between write-outs (100 ms) has surely passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        platform::console_written();
        written = fs::file_size(file);
        platform::flush_console();
    }
    EXPECT_EQ(written, 4u * line.size()) << "the batch waited for the end";
}

}  // namespace
