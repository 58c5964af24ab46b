#include "inspect/table_changes.h"

#include <algorithm>
#include <array>
#include <string>

#include "airports/airport_file.h"
#include "airports/airport_record.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/folded_text.h"

namespace inspect {
namespace {

// The identifier's columns, as the writer pads it, and the comma after them.
constexpr std::size_t ident_columns = AirportRecord::ident_length;

// The identifier's columns folded as the table compares them, as one
// number (a line shorter than the columns gives zeros for the rest).
std::uint32_t key_of(std::string_view line) {
    static_assert(ident_columns == 4, "four columns make one 32-bit key");
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < ident_columns; ++i) {
        const char c = i < line.size() ? platform::fold_char(line[i]) : '\0';
        key = key << 8 | static_cast<unsigned char>(c);
    }
    return key;
}

// A line longer than this is no table line, whatever it begins with: it
// is counted without being kept (one line can be as long as the table).
constexpr std::size_t longest_line_kept = 1024;
static_assert(longest_line_kept > airport_line_size, "every line the writer writes is kept");

const char* const too_large = "larger than 256 MiB (no airport table comes near that size)";

}  // namespace

void add_line(LineList* list, std::string_view line) {
    // Blocks grow from 4 KiB to 1 MiB: a few lines cost little, and a list
    // of millions few blocks.
    constexpr std::size_t first_block = 4 * 1024;
    constexpr std::size_t largest_block = 1024 * 1024;
    if (list->blocks.empty() ||
        list->blocks.back().capacity() - list->blocks.back().size() <= line.size()) {
        const std::size_t block = list->blocks.empty()
                                      ? first_block
                                      : std::min(largest_block, 2 * list->blocks.back().capacity());
        list->blocks.emplace_back();
        list->blocks.back().reserve(std::max(block, line.size() + 1));
    }
    list->blocks.back().append(line);
    list->blocks.back().push_back('\n');
    ++list->count;
}

TableComparison::TableComparison(const std::vector<std::string_view>& new_lines,
                                 TableChanges* changes)
    : new_lines_(new_lines), changes_(changes), new_matched_(new_lines.size(), false) {
    new_by_key_.reserve(new_lines.size());
    for (std::size_t at = 0; at < new_lines.size(); ++at) {
        new_by_key_.push_back(KeyedLine{key_of(new_lines[at]), static_cast<std::uint32_t>(at)});
    }
    // The table's order is nearly always this one already.
    const auto order = [](const KeyedLine& a, const KeyedLine& b) {
        return a.key != b.key ? a.key < b.key : a.line < b.line;
    };
    if (!std::is_sorted(new_by_key_.begin(), new_by_key_.end(), order))
        std::sort(new_by_key_.begin(), new_by_key_.end(), order);
    matched_.assign(new_by_key_.size(), 0);
}

void TableComparison::take(std::string_view piece) {
    for (;;) {
        const std::size_t end = piece.find('\n');
        // A whole line in the piece is taken where it is, as the steps below
        // would take it: kept whole unless it is a table line too long.
        if (line_.empty() && end != std::string_view::npos) {
            const std::string_view line = piece.substr(0, end);
            take_line(line, is_table_line(line) && line.size() > longest_line_kept);
            piece.remove_prefix(end + 1);
            continue;
        }
        std::string_view part = piece.substr(0, end);
        // Of a line that is no table line only its start is kept, enough to
        // tell, however long the line.
        if (line_.size() <= ident_columns) {
            const std::size_t head = std::min(part.size(), ident_columns + 1 - line_.size());
            line_.append(part.substr(0, head));
            part.remove_prefix(head);
        }
        if (is_table_line(line_) && !too_long_) {
            if (line_.size() + part.size() > longest_line_kept) {
                too_long_ = true;
                line_.resize(ident_columns + 1);  // the start that tells is all it keeps
            } else {
                line_.append(part);
            }
        }
        if (end == std::string_view::npos) return;
        take_line(line_, too_long_);
        line_.clear();
        too_long_ = false;
        piece.remove_prefix(end + 1);
    }
}

void TableComparison::take_line(std::string_view line, bool too_long) {
    ++number_;
    if (too_long || !is_table_line(line)) {
        ++changes_->other_line_count;
        if (changes_->other_lines.size() < other_line_examples)
            changes_->other_lines.push_back(number_);
        return;
    }
    if (line.back() == '\r') line.remove_suffix(1);
    const std::uint32_t key = key_of(line);
    // An old table is nearly always in the new one's order: the first new
    // line of this key is then where the last match left off, or where it
    // was (a key of several lines). Else it is searched for.
    auto first = new_by_key_.end();
    for (const std::size_t guess : {guess_, last_first_}) {
        if (guess < new_by_key_.size() && new_by_key_[guess].key == key &&
            (guess == 0 || new_by_key_[guess - 1].key != key)) {
            first = new_by_key_.begin() + static_cast<std::ptrdiff_t>(guess);
            break;
        }
    }
    if (first == new_by_key_.end()) {
        first = std::lower_bound(
            new_by_key_.begin(), new_by_key_.end(), key,
            [](const KeyedLine& entry, std::uint32_t wanted) { return entry.key < wanted; });
    }
    const auto first_index = static_cast<std::size_t>(first - new_by_key_.begin());
    last_first_ = first_index;
    const std::size_t next =
        first_index + (first_index < matched_.size() ? matched_[first_index] : 0);
    if (first == new_by_key_.end() || first->key != key || next >= new_by_key_.size() ||
        new_by_key_[next].key != key) {
        add_line(&changes_->removed, line);
        return;
    }
    ++matched_[first_index];
    guess_ = next + 1;
    const std::size_t at = new_by_key_[next].line;
    new_matched_[at] = true;
    const std::string_view new_line = new_lines_[at];
    if (line.substr(ident_columns) == new_line.substr(std::min(ident_columns, new_line.size()))) {
        ++changes_->unchanged;
    } else {
        moved_.emplace_back(at, std::string(line));
    }
}

void TableComparison::finish() {
    if (!line_.empty()) take_line(line_, too_long_);
    line_.clear();
    too_long_ = false;
    changes_->lines = number_;
    if (changes_->other_line_count * 2 > number_) {
        changes_->not_a_table = true;
        changes_->removed = LineList{};
        changes_->unchanged = 0;
        moved_.clear();
        return;
    }
    for (std::size_t at = 0; at < new_lines_.size(); ++at) {
        if (!new_matched_[at]) changes_->added.emplace_back(new_lines_[at]);
    }
    std::sort(moved_.begin(), moved_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [at, old_line] : moved_)
        changes_->moved.push_back(MovedAirport{std::move(old_line), std::string(new_lines_[at])});
    moved_.clear();
}

void compare_tables(std::string_view old_table, const std::vector<std::string_view>& new_lines,
                    TableChanges* changes) {
    TableComparison comparison(new_lines, changes);
    comparison.take(old_table);
    comparison.finish();
}

std::FILE* open_table(const std::string& path, std::string* error) {
    platform::Failure failure;
    std::FILE* file = platform::open_file(path.c_str(), "rb", &failure);
    if (file == nullptr) {
        *error = failure.words;
        return nullptr;
    }
    // A stream whose length cannot be had (a pipe) is held to the limit as
    // it is read.
    std::uint64_t length = 0;
    if (platform::stream_length(file, &length) &&
        (length > max_table_bytes || !platform::seek_stream(file, 0))) {
        *error = length > max_table_bytes ? too_large : "it could not be read from its start";
        std::fclose(file);
        return nullptr;
    }
    return file;
}

void compare_table_file(const std::vector<std::string_view>& new_lines, TableChanges* changes) {
    const std::string table = changes->table;
    *changes = TableChanges{};
    changes->table = table;
    const auto failed = [&](std::string error) {
        *changes = TableChanges{};
        changes->table = table;
        changes->error = std::move(error);
    };
    std::string error;
    platform::FileGuard file(open_table(table, &error));
    if (!file) return failed(error);
    TableComparison comparison(new_lines, changes);
    std::array<char, 64 * 1024> chunk{};
    std::uint64_t total = 0;
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0;) {
        total += got;
        // The table grew since it was opened, or is a stream without end.
        if (total > max_table_bytes) return failed(too_large);
        comparison.take(std::string_view(chunk.data(), got));
    }
    if (std::ferror(file.get()) != 0) return failed("it could not be read to its end");
    comparison.finish();
    changes->read = true;
}

}  // namespace inspect
