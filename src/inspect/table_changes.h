// What changes in Airports.txt: the lines of an existing table compared
// with the lines the writer would write for a scan's airports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace inspect {

struct MovedAirport {
    std::string old_line;
    std::string new_line;
};

// Lines kept in blocks of text, each ended by '\n'.
struct LineList {
    std::vector<std::string> blocks;
    std::size_t count = 0;
};
// Appends `line`. REQUIRES: it holds no '\n'.
void add_line(LineList* list, std::string_view line);

// Calls `take` with each line of `list`, in order, without its '\n'.
template <typename Take>
void for_each_line(const LineList& list, Take take) {
    for (const std::string& block : list.blocks) {
        for (std::string_view rest = block; !rest.empty();) {
            const std::size_t end = rest.find('\n');
            take(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
    }
}

// How many numbers of lines that are not table lines are kept as examples.
constexpr std::size_t other_line_examples = 10;

// The largest old table compared.
constexpr std::uint64_t max_table_bytes = std::uint64_t{256} << 20;

struct TableChanges {
    std::string table;  // the table compared with, as named
    bool read = false;
    std::string error;                // why it could not be read, in the system's words
    std::vector<std::string> added;   // in the new table's order
    LineList removed;                 // in the old table's order
    std::vector<MovedAirport> moved;  // position or elevation changed, in the new table's order
    std::size_t unchanged = 0;
    // Old lines that are not table lines: how many, and the numbers (from 1)
    // of the first other_line_examples.
    std::size_t other_line_count = 0;
    std::vector<std::size_t> other_lines;
    // Most of its lines are not table lines: nothing of it is compared.
    bool not_a_table = false;
    std::size_t lines = 0;  // how many lines it holds
};

// Compares an old table, taken in pieces of any size, with the new table's
// lines, matching by identifier (A-Z as a-z), equal identifiers in order; a
// matched pair whose position or elevation differs is moved. Keeps only the
// old lines it reports. Call take for each piece, then finish once.
// REQUIRES: new_lines (without line ends) and *changes outlive it.
class TableComparison {
public:
    TableComparison(const std::vector<std::string_view>& new_lines, TableChanges* changes);
    // The next piece of the old table.
    void take(std::string_view piece);
    // Ends the old table: takes a last line without a line end, and adds the
    // new lines no old line matched.
    void finish();

private:
    // Takes the old table's next line; `too_long`: it was longer than any table line.
    void take_line(std::string_view line, bool too_long);

    // A new line's identifier columns, folded, as one number, and its index
    // in new_lines_.
    struct KeyedLine {
        std::uint32_t key = 0;
        std::uint32_t line = 0;
    };
    const std::vector<std::string_view>& new_lines_;
    TableChanges* changes_;
    // The new lines by key, lines of a key in their order.
    std::vector<KeyedLine> new_by_key_;
    // At the first entry of each key: how many of its lines old lines have matched.
    std::vector<std::uint32_t> matched_;
    // Where the next old line's key is looked for first: just past the new
    // line the last one matched, and the first new line of the last key.
    std::size_t guess_ = 0;
    std::size_t last_first_ = 0;
    std::vector<bool> new_matched_;
    // By the new line's index, the old line
    std::vector<std::pair<std::size_t, std::string>> moved_;
    std::string line_;       // the line being read; of a line that is no table line only its start
    bool too_long_ = false;  // the line being read is longer than any table line
    std::size_t number_ = 0;
};

// Compares the whole text of an old table with the new table's lines.
void compare_tables(std::string_view old_table, const std::vector<std::string_view>& new_lines,
                    TableChanges* changes);

// Opens the table at program path `path` for reading. Returns null, with
// the reason in *error, if it cannot be opened or exceeds max_table_bytes.
std::FILE* open_table(const std::string& path, std::string* error);

// Reads the table changes->table a piece at a time and compares it with
// new_lines; sets changes->read, or changes->error when it cannot be
// opened, read to its end, or exceeds max_table_bytes.
void compare_table_file(const std::vector<std::string_view>& new_lines, TableChanges* changes);

}  // namespace inspect
