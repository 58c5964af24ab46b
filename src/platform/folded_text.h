// Names compared as the file system and the registry of Windows compare
// them: the ASCII letters without regard to case, every other byte as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

constexpr char fold_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_char(a[i]) != fold_char(b[i])) return false;
    }
    return true;
}

// True when `part` occurs anywhere in `text`, compared as above.
constexpr bool contains_folded(std::string_view text, std::string_view part) {
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (same_folded(text.substr(at, part.size()), part)) return true;
    }
    return false;
}

}  // namespace platform
