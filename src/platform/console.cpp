// The console, on both systems: standard output in batches (fully
// buffered, written out every 100 ms while the program prints, and before
// it waits), and the wait for ENTER at the end of a run.
#include <array>
#include <chrono>
#include <cstdio>

#include "platform/console.h"
#include "platform/folded_text.h"

namespace platform {
namespace {

// Often enough for a person to see the counters move; seldom enough that a
// console written a character at a time costs next to nothing.
constexpr std::chrono::milliseconds write_out_every{100};
// A batch of progress lines and more: what 100 ms of printing holds.
constexpr std::size_t console_buffer_size = 64 * 1024;

std::chrono::steady_clock::time_point last_write_out;
// Given to the C library: asked only for a size, glibc takes its own (the
// file system's block, 4 KiB) instead. Never freed; standard output is
// written out at exit.
std::array<char, console_buffer_size> console_buffer;

constexpr const char* no_pause_option = "/np";
constexpr const char* no_pause_long_option = "--no-pause";
constexpr const char* enter_prompt = "Press ENTER key to finish...";

}  // namespace

void buffer_console() {
    std::setvbuf(stdout, console_buffer.data(), _IOFBF, console_buffer.size());
    last_write_out = std::chrono::steady_clock::now();
}

void console_written() {
    if (std::chrono::steady_clock::now() - last_write_out >= write_out_every) flush_console();
}

void flush_console() {
    std::fflush(stdout);
    last_write_out = std::chrono::steady_clock::now();
}

bool is_no_pause(const char* argument) {
    return same_folded(argument, no_pause_option) || same_folded(argument, no_pause_long_option);
}

void wait_for_enter(std::FILE* prompt_stream) {
    std::fprintf(prompt_stream, "%s", enter_prompt);
    if (prompt_stream == stdout) {
        flush_console();
        echo_to_console(enter_prompt);
    } else {
        std::fflush(prompt_stream);
    }
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

}  // namespace platform
