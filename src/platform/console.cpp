// Standard output in batches, on both systems: fully buffered, written out
// every 100 ms while the program prints, and before it waits.
#include <array>
#include <chrono>
#include <cstdio>

#include "platform/platform.h"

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

}  // namespace platform
