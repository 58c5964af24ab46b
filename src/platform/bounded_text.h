// Zero-terminated text in fixed buffers (paths, names), never written past
// the buffer's end.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/paths.h"
#include "platform/utf8_text.h"

// Appends `text` to the text in the `size` bytes at `buffer`. False, with
// the buffer unchanged, when the result would not fit with its terminator.
inline bool append_text(char* buffer, std::size_t size, const char* text) {
    const std::size_t used = strnlen(buffer, size);
    const std::size_t length = std::strlen(text);
    if (used >= size || length >= size - used) return false;
    std::memcpy(buffer + used, text, length + 1);
    return true;
}

template <std::size_t N>
bool append_text(std::array<char, N>& buffer, const char* text) {
    return append_text(buffer.data(), N, text);
}

// Copies `text` into `buffer`. False, with the buffer left empty, when it
// does not fit with its terminator.
template <std::size_t N>
bool copy_text(std::array<char, N>& buffer, const char* text) {
    buffer[0] = '\0';
    return append_text(buffer.data(), N, text);
}

// The length of UTF-8 `text` in UTF-16 units, as Windows counts a path: one
// unit for each character of up to three bytes, two for a four-byte one
// (beyond the BMP). A byte that does not begin a valid sequence counts as
// one unit, so that any bytes (POSIX names need not be UTF-8) are counted
// the same way on every platform.
inline std::size_t path_units(const char* text) {
    const std::string_view rest(text);
    std::size_t units = 0;
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t length = platform::utf8_character(rest, at).length;
        units += length == 4 ? 2 : 1;
        at += length == 0 ? 1 : length;
    }
    return units;
}

// append_text for paths: the result must also stay within max_path UTF-16
// units with its terminator, as a Windows path must. A path that does not
// fit is not cut; the caller skips it.
template <std::size_t N>
bool append_path(std::array<char, N>& buffer, const char* text) {
    const std::size_t used = strnlen(buffer.data(), N);
    if (!append_text(buffer, text)) return false;
    if (path_units(buffer.data()) < platform::max_path) return true;
    buffer[used] = '\0';
    return false;
}

template <std::size_t N>
bool copy_path(std::array<char, N>& buffer, const char* text) {
    buffer[0] = '\0';
    return append_path(buffer, text);
}
