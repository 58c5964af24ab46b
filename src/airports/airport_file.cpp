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
#include <string>

#include "diagnostics/error_reporter.h"
#include "platform/platform.h"

namespace {

constexpr const char* table_name = "Airports.txt";
constexpr int progress_every = 33;
constexpr std::size_t output_buffer_size = 64 * 1024;
constexpr double feet_per_metre = 3.280839895;

// The table's lines are composed by hand rather than through "%.2f": the
// same text, at a fraction of the cost for a quarter of a million lines.

char* put_digits(char* out, unsigned long long value) {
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
    return put_digits(out, value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value));
}

// One coordinate: hemisphere letter, whole degrees without sign, "* ", and
// the minutes without sign truncated (not rounded) to hundredths.
char* put_coordinate(char* out, std::int32_t degrees, float minutes, char positive, char negative) {
    *out++ = static_cast<double>(degrees) + static_cast<double>(minutes) < 0.0 ? negative : positive;
    out = put_digits(out, static_cast<unsigned long long>(std::llabs(static_cast<long long>(degrees))));
    *out++ = '*';
    *out++ = ' ';
    constexpr double largest_hundredths = 1e15;  // far beyond any minutes of a facility file
    const double hundredths = std::trunc(std::fabs(static_cast<double>(minutes)) * 100.0);
    const auto whole = static_cast<unsigned long long>(hundredths < largest_hundredths ? hundredths : largest_hundredths);
    out = put_digits(out, whole / 100);
    *out++ = '.';
    *out++ = static_cast<char>('0' + whole % 100 / 10);
    *out++ = static_cast<char>('0' + whole % 10);
    *out++ = '\'';
    return out;
}

int report_failure(std::int32_t code) {
    report_error(table_name, 0, "", nullptr, 0, code);
    return code;
}

// Writes the table's lines to `file` through `buffer`, on to the disk, and
// closes it. With `show_progress` the progress line is printed every 33
// airports. False when any of it fails; `*count` is the airports written.
bool write_table(std::FILE* file, char* buffer, AirportRecord* const* list_head, bool show_progress, int* count) {
    std::setvbuf(file, buffer, _IOFBF, output_buffer_size);
    *count = 0;
    bool written = true;
    const std::size_t line_end_length = std::strlen(platform::text_line_end);
    std::array<char, airport_line_size> line{};
    for (const AirportRecord* record = *list_head; record != nullptr && written; record = record->next) {
        ++*count;
        if (show_progress && *count % progress_every == 0) {
            std::printf("  Airports %d\r", *count);
            platform::console_written();
        }
        format_airport_line(*record, line.data());
        const std::size_t length = std::strlen(line.data());
        std::memcpy(line.data() + length, platform::text_line_end, line_end_length + 1);
        written = std::fwrite(line.data(), 1, length + line_end_length, file) == length + line_end_length;
    }
    // The disk may take its time: the counters are on the screen meanwhile.
    platform::flush_console();
    written = platform::flush_to_disk(file) && written;
    return std::fclose(file) == 0 && written;
}

}  // namespace

void format_airport_line(const AirportRecord& record, char* line) {
    char* out = line;
    // The identifier in four columns, cut after four characters. A damaged
    // file can give bytes that would end the line or split its fields;
    // those are shown as '?'.
    bool ended = false;
    for (std::size_t i = 0; i < 4; ++i) {
        ended = ended || record.ident[i] == '\0';
        const auto c = static_cast<unsigned char>(record.ident[i]);
        *out++ = ended ? ' ' : (c < 0x20 || c == 0x7F || c == ',') ? '?' : record.ident[i];
    }
    *out++ = ',';
    out = put_coordinate(out, record.lat_degrees, record.lat_minutes, 'N', 'S');
    *out++ = ',';
    out = put_coordinate(out, record.lon_degrees, record.lon_minutes, 'E', 'W');
    *out++ = ',';
    // Elevations beyond 32 bits in feet are written as they are, not wrapped.
    out = put_signed(out, static_cast<long long>(static_cast<double>(record.elevation_m) * feet_per_metre + 0.5));
    *out = '\0';
}

int write_airport_file(AirportRecord* const* list_head) {
    std::printf("Creating %s now...\n", table_name);
    // A link named Airports.txt is written through: its target gets the table.
    const platform::FileToReplace table = platform::find_file_to_replace(table_name);
    if (table.how == platform::ReplaceBy::nothing) return report_failure(error_code::file_not_created);

    // A larger buffer than the stream's own: fewer writes for a big table.
    // It outlives the streams.
    const std::unique_ptr<char[]> buffer(new char[output_buffer_size]);
    int count = 0;
    bool progress_shown = false;
    // An interrupt (Ctrl+C, a closed console window, SIGTERM) while the
    // table is written leaves no file of the run's and no table cut short:
    // it waits until the step under way says what it does.
    const platform::InterruptGuard interrupts;
    if (table.how == platform::ReplaceBy::new_file) {
        // Files of runs that were killed while they wrote.
        platform::remove_stale_files_beside(table);
        // The new table is written beside the old one and takes its place
        // only once it is complete and on the disk; an interrupt before
        // then removes it.
        std::string new_path;
        bool may_write_over = true;
        if (std::FILE* file = platform::create_beside(table, &new_path, &may_write_over)) {
            platform::on_interrupt(platform::OnInterrupt::remove_file, new_path);
            progress_shown = true;
            if (!write_table(file, buffer.get(), list_head, true, &count)) {
                platform::remove_file(new_path);
                return report_failure(error_code::output_not_written);
            }
            if (platform::put_in_place(new_path, table)) {
                platform::on_interrupt(platform::OnInterrupt::end_now);
                std::printf("  Airports %d\n", count);
                return 0;
            }
            platform::remove_file(new_path);
        } else if (!may_write_over) {
            return report_failure(error_code::output_not_written);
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
    if (table.obstacle != platform::ReplaceObstacle::device) platform::on_interrupt(platform::OnInterrupt::finish);
    const std::string waiting_notice =
        std::string("fieldroll: waiting for a program to read ") + table_name +
        (table.path == table_name ? std::string() : " (" + table.path + ")") + ", a named pipe\n";
    std::FILE* file = platform::open_to_write_over(table, waiting_notice.c_str());
    if (file == nullptr) return report_failure(error_code::file_not_created);
    if (!write_table(file, buffer.get(), list_head, !progress_shown, &count)) {
        return report_failure(error_code::output_not_written);
    }
    platform::on_interrupt(platform::OnInterrupt::end_now);
    std::printf("  Airports %d\n", count);
    return 0;
}
