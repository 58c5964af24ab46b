// Rules for the text of paths, the same on every system: no system calls.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The separators a path the program is given may hold: Windows takes both.
constexpr std::string_view separators = "\\/";
constexpr std::wstring_view wide_separators = L"\\/";

// Whether `c` separates the names of such a path (of char, or wchar_t).
template <typename Char>
constexpr bool is_separator(Char c) {
    return c == Char('\\') || c == Char('/');
}

// What trimmed_end removes from the end of a path.
enum class Trim {
    separators,                 // backslashes and slashes
    separators_but_drive_root,  // the same, but "c:\" keeps its separator
    separators_and_spaces,      // backslashes, slashes and spaces: a folder typed by hand
    backslashes_and_spaces,     // backslashes and spaces: the folder the registry records
};

// `path` without the trailing characters `trim` names; its first character stays.
constexpr std::string_view trimmed_end(std::string_view path, Trim trim) {
    const auto goes = [&](std::size_t end) {
        const char c = path[end - 1];
        switch (trim) {
            case Trim::separators: return is_separator(c);
            case Trim::separators_but_drive_root: return is_separator(c) && path[end - 2] != ':';
            case Trim::separators_and_spaces: return is_separator(c) || c == ' ';
            case Trim::backslashes_and_spaces: return c == '\\' || c == ' ';
        }
        return false;
    };
    std::size_t end = path.size();
    while (end > 1 && goes(end)) --end;
    return path.substr(0, end);
}

// The folder part of a path the program is given: before its last
// separator; empty when it has none.
constexpr std::string_view folder_part(std::string_view path) {
    const std::size_t at = path.find_last_of(separators);
    return at == std::string_view::npos ? std::string_view() : path.substr(0, at);
}

// The last name of a path the program is given: after its last separator;
// all of it when it has none.
constexpr std::string_view last_component(std::string_view path) {
    const std::size_t at = path.find_last_of(separators);
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

// The folder of a Windows path's file, with the separator that ends it
// ("c:\"); "c:" for "c:name"; empty when the path names no folder.
constexpr std::string_view windows_folder_of(std::string_view path) {
    const std::size_t at = path.find_last_of(separators);
    if (at != std::string_view::npos) return path.substr(0, at + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string_view();
}

// The folder of a POSIX path's file: before its last slash; "/" for a
// file in the root; empty when it has no slash.
constexpr std::string_view posix_folder_of(std::string_view path) {
    const std::size_t at = path.rfind('/');
    if (at == std::string_view::npos) return {};
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

// The last name of a POSIX path: after its last slash; all of it when it
// has none.
constexpr std::string_view posix_last_component(std::string_view path) {
    const std::size_t at = path.rfind('/');
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Whether `path` is a network path, "\\server\share\...": it begins with
// two separators (backslashes or slashes; the "\\?\" and "\\.\" forms
// too). Windows reaches it through the network; POSIX maps it to nothing,
// so that no call here finds anything there and system_path gives an empty
// path. The path's text alone decides: the same on both systems.
constexpr bool names_network_path(std::string_view path) {
    return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

}  // namespace platform
