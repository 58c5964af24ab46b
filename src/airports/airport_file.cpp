// Airports.txt: one line per airport, such as
//   ABCD,N47* 30.00',W122* 30.00',430
// identifier in four columns, latitude and longitude as hemisphere, whole
// degrees and minutes truncated to hundredths, elevation in feet. Every
// line ends with a carriage return and a line feed.
#include "airports/airport_file.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "airports/airport_order.h"
#include "airports/table_fate.h"
#include "airports/virtual_store.h"
#include "diagnostics/error_reporter.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/table_replacement.h"
#include "platform/this_process.h"

namespace {

constexpr int progress_every = 33;
// The lines are made in a block of this size and written a block at a time.
constexpr std::size_t output_buffer_size = 256 * 1024;

constexpr double feet_per_metre = 3.280839895;

// The table's lines are composed by hand rather than through "%.2f": the
// same text, at a fraction of the cost for a quarter of a million lines.

// "00" to "99": a line's numbers are mostly of one or two digits.
constexpr std::array<char, 200> two_digits = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

char* put_digits(char* out, unsigned long long value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) {
        std::memcpy(out, &two_digits[2 * value], 2);
        return out + 2;
    }
    std::array<char, 20> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

char* put_signed(char* out, long long value) {
    if (value < 0) *out++ = '-';
    return put_digits(out, value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value));
}

// One coordinate: hemisphere letter, whole degrees without sign, "* ", and
// the minutes without sign truncated (not rounded) to hundredths.
char* put_coordinate(char* out, std::int32_t degrees, float minutes, char positive, char negative) {
    *out++ =
        static_cast<double>(degrees) + static_cast<double>(minutes) < 0.0 ? negative : positive;
    out = put_digits(out,
                     static_cast<unsigned long long>(std::llabs(static_cast<long long>(degrees))));
    *out++ = '*';
    *out++ = ' ';
    constexpr double largest_hundredths = 1e15;  // far beyond any minutes of a facility file
    // Converting a value in range drops its fraction, as truncating does;
    // NaN and what is out of range take the largest.
    const double hundredths = std::fabs(static_cast<double>(minutes)) * 100.0;
    const auto whole = static_cast<unsigned long long>(
        hundredths < largest_hundredths ? hundredths : largest_hundredths);
    out = put_digits(out, whole / 100);
    *out++ = '.';
    std::memcpy(out, &two_digits[2 * (whole % 100)], 2);
    out += 2;
    *out++ = '\'';
    return out;
}

// The catalogue's message for what went wrong.
WriteOutcome report_failure(WriteOutcome outcome) {
    report_error(table_name, 0, "", nullptr, 0,
                 outcome == WriteOutcome::not_created ? error_code::file_not_created
                                                      : error_code::output_not_written);
    return outcome;
}

// Writes the table's lines to `file` a block at a time through `buffer`,
// on to the disk, and closes it. With `show_progress` the progress line is
// printed every 33 airports. False when any of it fails; `*count` is the
// airports written.
bool write_table(platform::System& os, std::FILE* file, char* buffer,
                 const std::vector<const AirportRecord*>& records, bool show_progress, int* count) {
    // The blocks go to the system as they are: no copy through the stream.
    std::setvbuf(file, nullptr, _IONBF, 0);
    *count = 0;
    bool written = true;
    const std::size_t line_end_length = std::strlen(platform::text_line_end);
    char* out = buffer;
    // A line starts only where a whole one fits before the block's end.
    const char* const last_start =
        buffer + output_buffer_size - airport_line_size - line_end_length;
    const auto write_block = [&] {
        const auto length = static_cast<std::size_t>(out - buffer);
        written = written && std::fwrite(buffer, 1, length, file) == length;
        out = buffer;
    };
    for (std::size_t i = 0; i < records.size() && written; ++i) {
        if (i + records_fetched_ahead < records.size())
            __builtin_prefetch(records[i + records_fetched_ahead]);
        ++*count;
        if (show_progress && *count % progress_every == 0) {
            std::printf("  Airports %d\r", *count);
            platform::console_written();
        }
        out = put_airport_line(*records[i], out);
        std::memcpy(out, platform::text_line_end, line_end_length);
        out += line_end_length;
        if (out > last_start) write_block();
    }
    if (out != buffer) write_block();
    // The disk may take its time: the counters are on the screen meanwhile.
    platform::flush_console();
    written = os.flush_to_disk(file) && written;
    return std::fclose(file) == 0 && written;
}

}  // namespace

void format_airport_line(const AirportRecord& record, char* line) {
    *put_airport_line(record, line) = '\0';
}

char* put_airport_ident(const AirportRecord& record, char* line) {
    char* out = line;
    // The identifier in four columns, cut after four characters. A damaged
    // file can give bytes that would end the line or split its fields;
    // those are shown as '?'.
    bool ended = false;
    for (std::size_t i = 0; i < AirportRecord::ident_length; ++i) {
        ended = ended || record.ident[i] == '\0';
        const auto c = static_cast<unsigned char>(record.ident[i]);
        *out++ = ended ? ' ' : (c < 0x20 || c == 0x7F || c == ',') ? '?' : record.ident[i];
    }
    return out;
}

char* put_airport_line(const AirportRecord& record, char* line) {
    char* out = put_airport_ident(record, line);
    *out++ = ',';
    out = put_coordinate(out, record.lat_degrees, record.lat_minutes, 'N', 'S');
    *out++ = ',';
    out = put_coordinate(out, record.lon_degrees, record.lon_minutes, 'E', 'W');
    *out++ = ',';
    // Elevations beyond 32 bits in feet are written as they are, not wrapped.
    return put_signed(out, static_cast<long long>(
                               static_cast<double>(record.elevation_m) * feet_per_metre + 0.5));
}

namespace {

// Writes the table's lines to `table` as decide_table_fate decides: beside
// it and then in its place, or where that cannot be, over it in place.
// With `*progress_shown` false, the progress lines are printed and it is
// set. `*made_beside` names the new table made beside the old one while it
// is there. Returns what it came to, unreported; `*count` is the airports
// written. The
// caller holds interrupts (InterruptGuard); each step here says what an
// interrupt does meanwhile, and once the table is written it ends the run.
WriteOutcome write_table_file(platform::System& os, const platform::FileToReplace& table,
                              char* buffer, const std::vector<const AirportRecord*>& records,
                              bool* progress_shown, int* count, std::string* made_beside) {
    const TableDecision decision = decide_table_fate(table, platform::look_at_replacement(table));
    if (!decision.beside && !decision.over) return WriteOutcome::not_created;
    if (decision.beside) {
        // Files of runs that were killed while they wrote.
        platform::remove_stale_files_beside(table);
        // The new table is written beside the old one and takes its place
        // only once it is complete and on the disk; an interrupt before
        // then removes it.
        std::string& new_path = *made_beside;
        bool may_write_over = true;
        if (std::FILE* file = platform::create_beside(os, table, &new_path, &may_write_over)) {
            platform::on_interrupt(platform::OnInterrupt::remove_file, new_path);
            const bool show_progress = !*progress_shown;
            *progress_shown = true;
            if (!write_table(os, file, buffer, records, show_progress, count)) {
                platform::remove_file(new_path);
                new_path.clear();
                return WriteOutcome::not_written;
            }
            if (platform::put_in_place(os, new_path, table)) {
                platform::on_interrupt(platform::OnInterrupt::end_now);
                new_path.clear();
                return WriteOutcome::written;
            }
            platform::remove_file(new_path);
            new_path.clear();
        } else if (!may_write_over) {
            return WriteOutcome::not_written;
        }
    }
    // No new file can be made beside the old one (a folder this user may
    // not write to), or it cannot take the old one's place (another program
    // holds it open, it has other names), or the table is a device or a
    // pipe: the table is written over in place, as opening it for writing
    // does. Only here can a failing write damage the old table. An
    // interrupt that came meanwhile ends the run before the old table is
    // emptied; one that comes during the write lets it end first, but
    // does not wait for a device or a pipe.
    platform::on_interrupt(platform::OnInterrupt::end_now);
    if (table.obstacle != platform::ReplaceObstacle::device)
        platform::on_interrupt(platform::OnInterrupt::finish);
    const std::string waiting_notice =
        std::string("fieldroll: waiting for a program to read ") + table_name +
        (table.path == table_name ? std::string() : " (" + table.path + ")") + ", a named pipe\n";
    std::FILE* file = platform::open_to_write_over(table, waiting_notice.c_str());
    if (file == nullptr) return WriteOutcome::not_created;
    const bool show_progress = !*progress_shown;
    *progress_shown = true;
    if (!write_table(os, file, buffer, records, show_progress, count))
        return WriteOutcome::not_written;
    platform::on_interrupt(platform::OnInterrupt::end_now);
    return WriteOutcome::written;
}

// write_airport_file after its first line.
WriteOutcome write_tables(platform::System& os, const std::vector<const AirportRecord*>& records,
                          const platform::VirtualStoreSystem& store, std::string* made_beside) {
    // A link named Airports.txt is written through: its target gets the table.
    const platform::FileToReplace table = platform::find_file_to_replace(table_name);

    // A larger buffer than the stream's own: fewer writes for a big table.
    // It outlives the streams.
    const std::unique_ptr<char[]> buffer(new char[output_buffer_size]);
    int count = 0;
    bool progress_shown = false;
    // An interrupt (Ctrl+C, a closed console window, SIGTERM) while a
    // table is written leaves no file of the run's and no table cut short:
    // it waits until the step under way says what it does.
    const platform::InterruptGuard interrupts;
    WriteOutcome result =
        write_table_file(os, table, buffer.get(), records, &progress_shown, &count, made_beside);

    // In a folder under Program Files, the suite's tools may read a copy in
    // the VirtualStore instead: it gets the table too, or in place of one
    // this user may not write here (virtual_store.h).
    const VirtualStoreCopy copy = look_at_virtual_store(table_name, store);
    switch (virtual_store_step(copy, table_outcome(result, table.obstacle))) {
        case StoreStep::none: break;
        case StoreStep::replace_copy: {
            const WriteOutcome copy_result =
                write_table_file(os, platform::find_file_to_replace(copy.path.c_str()),
                                 buffer.get(), records, &progress_shown, &count, made_beside);
            if (copy_result != WriteOutcome::written) result = copy_result;
            break;
        }
        case StoreStep::write_copy: {
            platform::make_folders(std::string(platform::folder_part(copy.path)).c_str());
            result = write_table_file(os, platform::find_file_to_replace(copy.path.c_str()),
                                      buffer.get(), records, &progress_shown, &count, made_beside);
            break;
        }
    }
    if (result != WriteOutcome::written) return report_failure(result);
    std::printf("  Airports %d\n", count);
    return WriteOutcome::written;
}

}  // namespace

bool is_table_line(std::string_view line) {
    return line.size() > AirportRecord::ident_length && line[AirportRecord::ident_length] == ',';
}

namespace {

WriteOutcome write_airport_file(platform::System& os,
                                const std::vector<const AirportRecord*>& records,
                                const platform::VirtualStoreSystem& store) {
    std::printf("Creating %s now...\n", table_name);
    std::string made_beside;
    try {
        return write_tables(os, records, store, &made_beside);
    } catch (const std::bad_alloc&) {
        // Memory ran out on the way: a new table begun beside the old one
        // goes, and the old one stays.
        if (!made_beside.empty()) platform::remove_file(made_beside);
        return report_failure(WriteOutcome::not_written);
    }
}

}  // namespace

WriteOutcome write_airport_file(platform::System& os,
                                const std::vector<const AirportRecord*>& records) {
    return write_airport_file(os, records, platform::virtual_store_system());
}

WriteOutcome write_airport_file(platform::System& os, AirportRecord* const* list_head,
                                const platform::VirtualStoreSystem& store) {
    std::vector<const AirportRecord*> records;
    try {
        for (const AirportRecord* record = *list_head; record != nullptr; record = record->next)
            records.push_back(record);
    } catch (const std::bad_alloc&) {
        std::printf("Creating %s now...\n", table_name);
        return report_failure(WriteOutcome::not_written);
    }
    return write_airport_file(os, records, store);
}
