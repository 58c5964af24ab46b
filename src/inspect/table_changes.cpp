#include "inspect/table_changes.h"

#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "facility/facility_reader.h"
#include "platform/folded_text.h"
#include "platform/platform.h"

namespace inspect {
namespace {

// The identifier's columns, as the writer pads it, and the comma after them.
constexpr std::size_t ident_columns = facility::ident_length;

bool is_table_line(std::string_view line) { return line.size() > ident_columns && line[ident_columns] == ','; }

std::string key_of(std::string_view line) {
    std::string key(line.substr(0, ident_columns));
    for (char& c : key) c = platform::fold_char(c);
    return key;
}

}  // namespace

void compare_tables(std::string_view old_table, const std::vector<std::string_view>& new_lines, TableChanges* changes) {
    // The old table's lines by identifier, in their order.
    std::vector<std::string_view> old_lines;
    std::unordered_map<std::string, std::vector<std::size_t>> old_by_key;
    std::size_t number = 0;
    while (!old_table.empty()) {
        const std::size_t end = old_table.find('\n');
        std::string_view line = old_table.substr(0, end);
        old_table.remove_prefix(end == std::string_view::npos ? old_table.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        if (!is_table_line(line)) {
            changes->other_lines.push_back(number);
            continue;
        }
        old_by_key[key_of(line)].push_back(old_lines.size());
        old_lines.push_back(line);
    }

    std::vector<bool> matched(old_lines.size(), false);
    std::unordered_map<std::string, std::size_t> next_of_key;
    for (const std::string_view line : new_lines) {
        const std::string key = key_of(line);
        const auto old = old_by_key.find(key);
        std::size_t& next = next_of_key[key];
        if (old == old_by_key.end() || next >= old->second.size()) {
            changes->added.emplace_back(line);
            continue;
        }
        const std::size_t at = old->second[next++];
        matched[at] = true;
        if (old_lines[at].substr(ident_columns) == line.substr(ident_columns)) {
            ++changes->unchanged;
        } else {
            changes->moved.push_back(MovedAirport{std::string(old_lines[at]), std::string(line)});
        }
    }
    for (std::size_t at = 0; at < old_lines.size(); ++at) {
        if (!matched[at]) changes->removed.emplace_back(old_lines[at]);
    }
}

bool read_table(const std::string& path, std::string* text, std::string* error) {
    text->clear();
    platform::FileGuard file(platform::open_file(path.c_str(), "rb"));
    if (!file) {
        *error = platform::last_error_text();
        return false;
    }
    std::array<char, 64 * 1024> chunk{};
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0;) text->append(chunk.data(), got);
    if (std::ferror(file.get()) != 0) {
        *error = "it could not be read to its end";
        return false;
    }
    return true;
}

}  // namespace inspect
