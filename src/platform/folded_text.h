// Names compared as the file system and the registry of Windows compare
// them: the ASCII letters without regard to case, every other byte as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

constexpr char fold_char(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_char(a[i]) != fold_char(b[i])) return false;
    }
    return true;
}

// The order in which NTFS lists a folder: "." and ".." first, then the
// names compared byte by byte as unsigned values after folding a-z to A-Z
// (NTFS compares upper-case forms, so "ab.bgl" comes before "a_b.bgl");
// bytes from 0x80 up compare by value. Names that fold alike (possible on
// a case-sensitive file system) keep a fixed order by their bytes.
constexpr bool listed_before(std::string_view a, std::string_view b) {
    auto rank = [](std::string_view name) { return name == "." ? 0 : name == ".." ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    auto upper = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte;
    };
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// Of the names a folder lists, the one that a name asked for by another
// spelling reaches, matched without regard to ASCII case as Windows
// matches names: `wanted` itself when it is listed, else the smallest (by
// its bytes) of the names that fold like it, so that the choice does not
// depend on listing order; empty when none does. A folder marked
// case-sensitive lists "SceneDB" but opens no "SCENEDB" by that spelling.
template <typename Names>
std::string_view matching_name(const Names& names, std::string_view wanted) {
    std::string_view match;
    for (const auto& listed : names) {
        const std::string_view name(listed);
        if (name == wanted) return name;
        if (same_folded(name, wanted) && (match.empty() || name < match)) match = name;
    }
    return match;
}

// True when `part` occurs anywhere in `text`, compared as above.
constexpr bool contains_folded(std::string_view text, std::string_view part) {
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (same_folded(text.substr(at, part.size()), part)) return true;
    }
    return false;
}

}  // namespace platform
