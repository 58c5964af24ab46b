// What changes in Airports.txt: the lines of an existing table compared
// with the lines the writer would write for a scan's airports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace inspect {

struct MovedAirport {
    std::string old_line;
    std::string new_line;
};

struct TableChanges {
    std::string table;  // the table compared with, as named
    bool read = false;
    std::string error;  // why it could not be read, in the system's words
    std::vector<std::string> added;    // in the new table's order
    std::vector<std::string> removed;  // in the old table's order
    std::vector<MovedAirport> moved;   // position or elevation changed, in the new table's order
    std::size_t unchanged = 0;
    // Lines of the old table (numbered from 1) that are not table lines:
    // no identifier of four columns followed by a comma.
    std::vector<std::size_t> other_lines;
};

// Compares the text of an old table with the new table's lines (without
// line ends). Lines are matched by identifier, compared as the table
// compares them (the four columns, A-Z taken as a-z); lines of the same
// identifier are matched in their order. A matched pair whose position or
// elevation differs is moved.
void compare_tables(std::string_view old_table, const std::vector<std::string_view>& new_lines, TableChanges* changes);

// Reads the table `path` (a program path) whole into `*text`. False, with
// the system's words in `*error`, when it cannot be opened or read.
bool read_table(const std::string& path, std::string* text, std::string* error);

}  // namespace inspect
