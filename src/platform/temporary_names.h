// The names that create_beside gives its new files on both systems,
// "fieldroll-<process id>-<n>.tmp", and the reading of such a name back,
// for remove_stale_files_beside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The numbers n tried, from 0.
constexpr int temporary_names_tried = 100;

inline std::string temporary_name(std::uint64_t process, int attempt) {
    return "fieldroll-" + std::to_string(process) + "-" + std::to_string(attempt) + ".tmp";
}

namespace temporary_detail {

// A decimal number as std::to_string writes one: digits, no leading zero,
// at most `most` digits.
inline bool read_number(std::string_view text, std::size_t most, std::uint64_t* value) {
    if (text.empty() || text.size() > most || (text.size() > 1 && text[0] == '0')) return false;
    *value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

}  // namespace temporary_detail

// The process id of `name` when it is exactly a name that temporary_name
// gives (compared byte by byte, whatever the file system's case rules),
// for a process id other than 0; false otherwise.
inline bool temporary_name_process(std::string_view name, std::uint64_t* process) {
    constexpr std::string_view head = "fieldroll-";
    constexpr std::string_view tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail) {
        return false;
    }
    const std::string_view middle =
        name.substr(head.size(), name.size() - head.size() - tail.size());
    const std::size_t dash = middle.find('-');
    std::uint64_t attempt = 0;
    return dash != std::string_view::npos &&
           temporary_detail::read_number(middle.substr(0, dash), 10, process) && *process != 0 &&
           temporary_detail::read_number(middle.substr(dash + 1), 2, &attempt) &&
           attempt < static_cast<std::uint64_t>(temporary_names_tried);
}

}  // namespace platform
