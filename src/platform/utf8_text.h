// Which bytes of UTF-8 text make a character: one rule for measuring paths
// as Windows does, converting registry text and showing names in reports,
// and the one way a code point is written as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct Utf8Character {
    std::size_t length = 0;  // bytes, 1 to 4; 0 when none begins here
    std::uint32_t code = 0;  // the code point
};

// The character that begins at `text[at]` (`at` inside `text`). Length 0
// when the byte there begins no valid one: a continuation byte, a lead byte
// of an overlong form (C0, C1, E0 or F0 followed by too small a value), a
// surrogate (U+D800 to U+DFFF), a code point beyond U+10FFFF, or a sequence
// cut short by the end of `text` or by a byte that does not continue it.
constexpr Utf8Character utf8_character(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, lead};
    std::size_t length = 0;
    std::uint32_t code = 0;
    unsigned low = 0x80;  // the smallest and largest second byte allowed
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return {};
    }
    if (text.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {};
        code = code << 6 | (next & 0x3Fu);
    }
    return {length, code};
}

// Whether all of `text` is valid UTF-8.
constexpr bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_character(text, at).length;
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Appends the code point `code` (at most U+10FFFF, no surrogate) as UTF-8.
inline void append_utf8(std::uint32_t code, std::string* text) {
    if (code < 0x80) {
        text->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        text->push_back(static_cast<char>(0xC0 | code >> 6));
        text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        text->push_back(static_cast<char>(0xE0 | code >> 12));
        text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        text->push_back(static_cast<char>(0xF0 | code >> 18));
        text->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace platform
