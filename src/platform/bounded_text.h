// Zero-terminated text in fixed buffers (paths, names), never written past
// the buffer's end.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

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

// The length in bytes of the valid UTF-8 sequence that starts at `at` in
// `text`, or 0 when none does there: no overlong forms, no surrogates,
// nothing beyond U+10FFFF, no sequence cut short by the end of `text`.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80;  // the smallest and largest second byte allowed
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

inline bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The length of UTF-8 `text` in UTF-16 units, as Windows counts a path: one
// unit for each character of up to three bytes, two for a four-byte one
// (beyond the BMP). A byte that does not begin a valid sequence counts as
// one unit, so that any bytes (POSIX names need not be UTF-8) are counted
// the same way on every platform.
inline std::size_t path_units(const char* text) {
    const std::string_view view(text);
    std::size_t units = 0;
    for (std::size_t at = 0; at < view.size();) {
        const std::size_t length = utf8_sequence_length(view, at);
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
