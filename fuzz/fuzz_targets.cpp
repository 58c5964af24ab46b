/*
 * Fuzz entry points that run fieldroll's readers on fuzzer bytes and call __builtin_trap when a
 * rule they must keep fails. A facility file is walked twice, from the stream and from its bytes
 * in memory, and the two walks must agree. An error report is given a fuzzer-chosen width, code,
 * line number and position. Registry text is searched into buffers of three sizes. A table
 * comparison fed whole must equal one fed in pieces and must account for every line. A read
 * scenery library must keep its limits, its text and its load order.
 */
#include "fuzz_targets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "diagnostics/error_reporter.h"
#include "discovery/scenery_library.h"
#include "discovery/simulator_locator.h"
#include "facility/facility_reader.h"
#include "inspect/render.h"
#include "inspect/report_words.h"
#include "inspect/table_changes.h"
#include "platform/bounded_text.h"
#include "platform/utf8_text.h"
#ifndef _WIN32
#include "platform/wine_registry.h"
#endif

namespace {

// The walk's records in list order, links cleared; false when their number
// is not `count`.
bool take_records(AirportRecord* head, std::int32_t count, std::vector<AirportRecord>* airports) {
    // Each record is copied and its link cleared, so no copy points into the list that is released
    // next.
    for (; head != nullptr; head = head->next) {
        airports->push_back(*head);
        airports->back().next = nullptr;
    }
    // The records are released only after they are copied; `head` must not be used after this.
    release_airport_records();
    return static_cast<std::int32_t>(airports->size()) == count;
}

// The minutes are compared byte for byte rather than with ==, so the two walks must give the same
// bits, not just equal values.
bool same_records(const AirportRecord& a, const AirportRecord& b) {
    return a.ident == b.ident && a.lat_degrees == b.lat_degrees && a.lon_degrees == b.lon_degrees &&
           a.elevation_m == b.elevation_m &&
           std::memcmp(&a.lat_minutes, &b.lat_minutes, sizeof a.lat_minutes) == 0 &&
           std::memcmp(&a.lon_minutes, &b.lon_minutes, sizeof a.lon_minutes) == 0;
}

}  // namespace

bool walk_both_ways(std::FILE* file, const unsigned char* header, FacilityWalk* walked) {
    AirportRecord* head = nullptr;
    read_facility_airports(file, header, &head, &walked->count, &walked->report);
    bool same = take_records(head, walked->count, &walked->airports);

    std::vector<unsigned char> bytes;
    std::array<unsigned char, 4096> chunk{};
    // The stream is read again from its start, header included, so the in-memory walk sees the
    // same bytes as the walk above.
    std::rewind(file);
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    FacilityWalk in_memory;
    head = nullptr;
    read_facility_airports(bytes.data(), bytes.size(), &head, &in_memory.count, &in_memory.report);
    // take_records comes first in the && so the second walk's records are released even when the
    // first walk already differed.
    same = take_records(head, in_memory.count, &in_memory.airports) && same;

    const WalkReport& a = walked->report;
    const WalkReport& b = in_memory.report;
    same = same && in_memory.count == walked->count && a.end == b.end && a.offset == b.offset &&
           a.kind == b.kind && a.chains_stopped == b.chains_stopped;
    // Both vectors have `count` records here, since each take_records checked its size against its
    // own count and the counts are equal, so in_memory.airports[i] stays in range.
    for (std::size_t i = 0; same && i < walked->airports.size(); ++i) {
        same = same_records(walked->airports[i], in_memory.airports[i]);
    }
    return same;
}

// Returns -1 when the header is not accepted, otherwise the number of airports walked; traps when
// the two walks disagree.
int fuzz_facility_file(std::FILE* file) {
    std::array<unsigned char, facility_header_size> header{};
    if (check_facility_header(file, header.data()) == 0) return -1;
    FacilityWalk walked;
    if (!walk_both_ways(file, header.data(), &walked)) __builtin_trap();
    return walked.count;
}

// The first ten bytes are the settings (zero when the input is shorter) and the rest is the text,
// which ends at its first zero byte. Width is two bytes mod 2048, code a sign-extended byte, the
// line number four bytes in host order, the offset two bytes.
void fuzz_error_location(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t settings = 10;
    std::array<std::uint8_t, settings> head{};
    std::memcpy(head.data(), data, size < settings ? size : settings);
    const std::size_t taken = size < settings ? size : settings;
    // The text lives in a larger buffer, so that a position past its end is
    // still a position in memory the fuzzer owns.
    std::string storage(reinterpret_cast<const char*>(data) + taken, size - taken);
    const std::size_t length =
        storage.find('\0') == std::string::npos ? storage.size() : storage.find('\0');
    storage.resize(storage.size() + 64, '\0');

    const std::uint32_t width = static_cast<std::uint32_t>(head[0] | head[1] << 8) % 2048;
    const std::int32_t code = static_cast<std::int8_t>(head[2]);
    std::int32_t line_number = 0;
    std::memcpy(&line_number, head.data() + 3, sizeof line_number);
    const std::size_t offset = static_cast<std::size_t>(head[7] | head[8] << 8);
    // With head[9] 0xFF the position lies past the text's end, at most length + 63, inside the 64
    // added bytes: length 5, offset 100 gives 5 + 1 + 37 = 43. Otherwise it is between 0 and
    // length. With 0xFE no position is passed.
    const char* position =
        storage.data() + (head[9] == 0xFF ? length + 1 + offset % 63 : offset % (length + 1));
    report_error("fuzz.txt", line_number, storage.data(), head[9] == 0xFE ? nullptr : position,
                 width, code);
}

#ifndef _WIN32
// Each buffer size must give, when the text is found, a terminated path shorter than max_path.
void fuzz_registry_text(const std::uint8_t* data, std::size_t size) {
    const std::string_view registry(reinterpret_cast<const char*>(data), size);
    for (const std::size_t buffer_size :
         {platform::path_buffer_size, std::size_t{16}, std::size_t{1}}) {
        // Exactly the buffer's size, so that a write past it is seen.
        std::vector<char> buffer(buffer_size, '\x55');
        if (!platform::find_registry_text(registry, locator::registry_key, locator::registry_value,
                                          buffer.data(), buffer.size())) {
            continue;
        }
        // strnlen stops at the buffer's size, so a length equal to it means no terminator was
        // written inside the buffer.
        const std::size_t length = strnlen(buffer.data(), buffer.size());
        if (length == buffer.size() || path_units(buffer.data()) >= platform::max_path)
            __builtin_trap();
    }
}
#endif

namespace {

// Traps unless `shown` is UTF-8 without a control character (C0, DEL, C1).
void check_shown(const std::string& shown) {
    for (std::size_t at = 0; at < shown.size();) {
        const platform::Utf8Character character = platform::utf8_character(shown, at);
        // A character of length 0 is undecodable; the trap also keeps the loop from standing
        // still, since `at` grows by the length.
        if (character.length == 0 || character.code < 0x20 ||
            (character.code >= 0x7F && character.code <= 0x9F)) {
            __builtin_trap();
        }
        at += character.length;
    }
}

// The changes as one text, to compare two of them.
std::string flattened(const inspect::TableChanges& changes) {
    // Each line is marked by its kind and the counts end the text, so two sets of changes are
    // equal only when their lines, their order and their counts are.
    std::string text;
    const auto add = [&](char what, std::string_view line) { (text += what).append(line) += '\n'; };
    for (const std::string& line : changes.added) add('+', line);
    inspect::for_each_line(changes.removed, [&](std::string_view line) { add('-', line); });
    for (const inspect::MovedAirport& moved : changes.moved) {
        add('~', moved.old_line);
        add('>', moved.new_line);
    }
    (text += std::to_string(changes.unchanged)) += ' ';
    text += std::to_string(changes.other_line_count);
    for (const std::size_t number : changes.other_lines) (text += ' ') += std::to_string(number);
    return text;
}

#ifndef _WIN32
// The changes' JSON document, as fieldroll-inspect writes it, parsed back:
// its removed lines must be the ones compared, each as nlohmann-json gives
// text that is not UTF-8 (U+FFFD for such bytes).
void check_json(const inspect::TableChanges& changes) {
    inspect::InspectReport report;
    report.subject = inspect::Subject::named_folder;
    report.named_folder = report.simulator_root = "C:\\FS2002";
    report.changes = changes;
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (out == nullptr) return;
    inspect::render_json(report, out);
    std::fclose(out);
    using Json = nlohmann::json;
    // Parsing without exceptions marks a malformed document as discarded, which traps.
    const Json document = Json::parse(std::string_view(text, length), nullptr, false);
    std::free(text);
    if (document.is_discarded()) __builtin_trap();
    std::size_t at = 0;
    const Json& removed = document["changes"]["removed"];
    // The sizes are checked first, so removed[at++] below stays within the array.
    bool same = removed.is_array() && removed.size() == changes.removed.count;
    inspect::for_each_line(changes.removed, [&](std::string_view line) {
        if (!same) return;
        // The expected value is the line dumped with invalid UTF-8 replaced and parsed back, so it
        // holds U+FFFD where the rendered document does.
        const Json expected = Json::parse(
            Json(std::string(line)).dump(-1, ' ', false, Json::error_handler_t::replace));
        same = removed[at++] == expected;
    });
    if (!same) __builtin_trap();
}
#endif

}  // namespace

void fuzz_table_changes(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The input before its first zero byte is the new lines, split on '\n'; the rest is the old
    // table. "AB\nCD\0xyz" gives new lines "AB" and "CD" and old table "xyz". Without a zero byte
    // both are empty.
    const std::size_t zero = input.find('\0');
    std::vector<std::string_view> new_lines;
    std::string_view old_table;
    if (zero != std::string_view::npos) {
        for (std::string_view rest = input.substr(0, zero); !rest.empty();) {
            const std::size_t end = rest.find('\n');
            new_lines.push_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        old_table = input.substr(zero + 1);
    }
    inspect::TableChanges whole;
    inspect::compare_tables(old_table, new_lines, &whole);

    // A piece is 1 to 61 bytes, chosen by the first byte (70 gives 70 % 61 + 1 = 10); the
    // streaming comparison fed the old table in such pieces must flatten to the same text as
    // compare_tables fed it whole.
    const std::size_t piece = size == 0 ? 1 : data[0] % 61 + 1;
    inspect::TableChanges pieces;
    inspect::TableComparison comparison(new_lines, &pieces);
    for (std::string_view rest = old_table; !rest.empty();
         rest.remove_prefix(std::min(piece, rest.size()))) {
        comparison.take(rest.substr(0, piece));
    }
    comparison.finish();
    if (flattened(pieces) != flattened(whole)) __builtin_trap();

    // Every new line is added, moved or unchanged; every old line removed,
    // moved, unchanged or another line.
    std::size_t old_lines =
        static_cast<std::size_t>(std::count(old_table.begin(), old_table.end(), '\n'));
    // A last line without its '\n' still counts: "a\nb" has one newline and two lines.
    if (!old_table.empty() && old_table.back() != '\n') ++old_lines;
    // An old file most of whose lines are not table lines is no table:
    // nothing is compared with it.
    if (whole.other_lines.size() != std::min(whole.other_line_count, inspect::other_line_examples))
        __builtin_trap();
    // Trap unless nothing was compared and other lines are over half the old lines: with 4 old
    // lines at least 3 must be other lines.
    if (whole.not_a_table) {
        if (!whole.added.empty() || !whole.moved.empty() || whole.unchanged != 0 ||
            whole.removed.count != 0 || whole.other_line_count * 2 <= old_lines) {
            __builtin_trap();
        }
    } else if (whole.added.size() + whole.moved.size() + whole.unchanged != new_lines.size() ||
               whole.removed.count + whole.moved.size() + whole.unchanged +
                       whole.other_line_count !=
                   old_lines) {
        __builtin_trap();
    }

    // Every line shown, whether added, removed or moved, must come out as UTF-8 without a control
    // character.
    for (const std::string& line : whole.added) check_shown(inspect::shown_text(line));
    inspect::for_each_line(whole.removed,
                           [](std::string_view line) { check_shown(inspect::shown_text(line)); });
    for (const inspect::MovedAirport& moved : whole.moved)
        check_shown(inspect::shown_text(moved.old_line));
#ifndef _WIN32
    // The removed lines are the ones written into the document apart.
    if (whole.removed.count > 0) check_json(whole);
#endif
}

void fuzz_scenery_library(std::FILE* file) {
    library::SceneryLibrary read;
    library::read_library_stream(file, &read);
    // The notes and areas read never pass their limits, whatever the stream holds.
    if (read.notes.size() > library::note_limit || read.areas.size() > library::area_limit)
        __builtin_trap();
    // A kept line is at most line_limit bytes, each of them at most three
    // once converted.
    constexpr std::size_t longest_text = 3 * library::line_limit;
    for (const library::Area& area : read.areas) {
        for (const std::string* text : {&area.section, &area.title, &area.local, &area.remote,
                                        &area.active_text, &area.layer_text}) {
            if (!platform::valid_utf8(*text) || text->size() > longest_text) __builtin_trap();
        }
        // An area that is in use must have a local folder.
        if (area.unused == library::Unused::none && area.local.empty()) __builtin_trap();
    }
    const std::vector<std::size_t> order = library::load_order(read, false);
    // The load order holds only areas in use, with layers that never decrease.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const library::Area& area = read.areas[order[i]];
        if (area.unused != library::Unused::none) __builtin_trap();
        if (i > 0 && area.layer < read.areas[order[i - 1]].layer) __builtin_trap();
    }
    // Each folder to read, joined to the root, must stay shorter than max_path.
    for (const std::string& folder : library::folders_to_read("C:\\FS2002", read)) {
        if (path_units(folder.c_str()) >= platform::max_path) __builtin_trap();
    }
}
