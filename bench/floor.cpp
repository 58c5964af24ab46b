// The least work the job needs, on one thread, for the benchmark to
// measure fieldroll against: the whole job done the tight way.
// - Lists the two scenery trees depth first, each folder's entries in the
//   order the scan takes them (listed_before), entering subfolders as they
//   come (a folder costs its open, its listing and its close), and opens
//   every name holding ".bgl" once, by its name in the open folder: the
//   open, one read of the header, for a facility file one read of the rest
//   into a buffer that holds it, and the close.
// - Walks the record chain of each facility file in memory (its own walk,
//   below) and keeps each airport (identifier, position, elevation) in one
//   plain array, in the order found.
// - Sorts one packed word per airport (the identifier folded as the table
//   orders it, then the place found, later first) with a radix sort.
// - Formats the lines in that order with the program's own line and writes
//   them in blocks of 256 KiB to a new file beside Airports.txt in the
//   current folder, flushes it to the disk, renames it over Airports.txt
//   and flushes the folder.
// The rules it shares with fieldroll (which names are read, the listing
// order, the header check, the decoding of positions and elevations, the
// line's text and line end) are fieldroll's own functions, but for the
// identifiers' order, whose packed key airport_order.cpp keeps to itself;
// the benchmark checks that the two tables are equal byte for byte. Prints
// the counts.
//
// A benchmark tool for Linux: it makes its system calls itself, to count
// as few as the job allows.
//
// usage: floor DATABASE-TREE ADDON-TREE (real paths)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "airports/airport_file.h"
#include "airports/airport_record.h"
#include "discovery/scenery_scanner.h"
#include "facility/facility_reader.h"
#include "platform/folded_text.h"

#include "platform/files.h"

namespace {

constexpr std::size_t ident_length = AirportRecord::ident_length;

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int64_t le64(const unsigned char* p) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(le32(p)) |
                                     static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// The identifier's place in the table's order (compare_idents), in the high
// 32 bits of the sort word: its up to four bytes, first byte most
// significant, with only A-Z folded to a-z, compared unsigned (the zero
// bytes after a shorter identifier sort it before those it begins).
std::uint64_t ident_order(const std::array<char, 8>& ident) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < ident_length; ++i) {
        word = word << 8 | static_cast<unsigned char>(platform::fold_char(ident[i]));
    }
    return word << 32;
}

struct Floor {
    long facility_files = 0;
    std::vector<AirportRecord> airports;  // in the order found
    std::vector<unsigned char> file = std::vector<unsigned char>(std::size_t{1} << 20);

    // Walks the record chain of the `length` bytes of `file` and keeps each
    // airport record's airport once its identifier and position are read.
    // Ends at the chain's end or at a record or sub-record the file cuts
    // short. A record's sub-records are read within the record: the walk of
    // a file costs a pass over it, whatever the file holds (fieldroll
    // follows a chain past its record, within bounds; the generated
    // installs hold none).
    void walk(std::size_t length) {
        const unsigned char* bytes = file.data();
        std::uint64_t record = le32(bytes + facility::first_record_offset_at);
        while (record + facility::record_head_size <= length &&
               le32(bytes + record) == facility::record_kind) {
            const std::uint64_t next = record + facility::length_base + le32(bytes + record + 4);
            if (le32(bytes + record + 8) == facility::airport_record_type) {
                AirportRecord airport{};
                bool ident = false;
                bool position = false;
                std::int64_t latitude = 0;
                std::int64_t longitude = 0;
                std::int64_t altitude = 0;
                const std::uint64_t end = std::min<std::uint64_t>(next, length);
                for (std::uint64_t sub = record + facility::record_head_size;
                     sub + facility::subrecord_head_size <= end &&
                     le32(bytes + sub) != facility::end_of_subrecords;) {
                    const std::uint32_t id = le32(bytes + sub);
                    const unsigned char* payload = bytes + sub + facility::subrecord_head_size;
                    if (id == facility::identifier_id) {
                        if (sub + facility::subrecord_head_size +
                                facility::identifier_payload_size >
                            length)
                            return;
                        airport.ident = {};
                        for (std::size_t i = 0; i < ident_length && payload[i] != 0; ++i) {
                            airport.ident[i] = static_cast<char>(payload[i]);
                        }
                        ident = true;
                    } else if (id == facility::position_id) {
                        if (sub + facility::subrecord_head_size + facility::position_payload_size >
                            length)
                            return;
                        latitude = le64(payload);
                        longitude = le64(payload + 8);
                        altitude = le64(payload + 16);
                        position = true;
                    }
                    if (ident && position) {
                        decode_position(latitude, longitude, &airport.lat_degrees,
                                        &airport.lat_minutes, &airport.lon_degrees,
                                        &airport.lon_minutes);
                        airport.elevation_m = decode_elevation(altitude);
                        airports.push_back(airport);
                        break;
                    }
                    const std::uint64_t step = sub + facility::length_base + le32(bytes + sub + 4);
                    if (step <= sub) return;
                    sub = step;
                }
            }
            if (next <= record) return;
            record = next;
        }
    }

    // Reads the file `name` of the folder open as `folder`: the header, and
    // for a facility file the rest, whole.
    void read(int folder, const char* name) {
        const int descriptor = openat(folder, name, O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return;
        const ssize_t got = ::read(descriptor, file.data(), facility_header_size);
        if (got == static_cast<ssize_t>(facility_header_size) &&
            facility_header_accepted(file.data()) == 1) {
            // A read of a regular file that fills less than it asks for has
            // come to the file's end; the buffer grows when one fills it.
            std::size_t length = facility_header_size;
            for (;;) {
                const ssize_t more = ::read(descriptor, file.data() + length, file.size() - length);
                if (more <= 0) break;
                length += static_cast<std::size_t>(more);
                if (length < file.size()) break;
                file.resize(file.size() * 2);
            }
            ++facility_files;
            walk(length);
        }
        close(descriptor);
    }

    // Walks the folder open as `folder` (closed here) and its subfolders.
    // Its entries are read with getdents64 straight into a buffer: no
    // stream over the folder, whose opening would ask the system twice more.
    void walk_folder(int folder) {
        alignas(8) std::array<char, 32768> listing;
        std::vector<std::pair<std::string, unsigned char>> entries;
        for (ssize_t got; (got = getdents64(folder, listing.data(), listing.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(listing.data() + at);
                entries.emplace_back(entry->d_name, entry->d_type);
                at += entry->d_reclen;
            }
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return platform::listed_before(a.first, b.first);
        });
        for (const auto& [name, type] : entries) {
            bool is_directory = type == DT_DIR;
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat info {};
                is_directory =
                    fstatat(folder, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
            }
            if (is_directory) {
                if (name[0] == '.') continue;
                const int subfolder =
                    openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (subfolder >= 0) walk_folder(subfolder);
            } else if (is_bgl_name(name, BglNames::holding)) {
                read(folder, name.c_str());
            }
        }
        close(folder);
    }

    // The airports' places in table order: a radix sort, a byte at a time
    // from the least significant, of one word per airport (its identifier's
    // order, then its place found, later first), skipping the bytes all
    // words share.
    std::vector<std::uint32_t> table_order() const {
        const auto count = static_cast<std::uint32_t>(airports.size());
        std::vector<std::uint64_t> words(count);
        for (std::uint32_t place = 0; place < count; ++place) {
            words[place] = ident_order(airports[place].ident) | (count - 1 - place);
        }
        std::vector<std::uint64_t> spare(count);
        for (int shift = 0; shift < 64; shift += 8) {
            std::array<std::size_t, 257> starts{};
            for (const std::uint64_t word : words) ++starts[((word >> shift) & 0xFF) + 1];
            if (count == 0 || starts[((words[0] >> shift) & 0xFF) + 1] == count) continue;
            for (std::size_t digit = 1; digit < starts.size(); ++digit)
                starts[digit] += starts[digit - 1];
            for (const std::uint64_t word : words) spare[starts[(word >> shift) & 0xFF]++] = word;
            words.swap(spare);
        }
        std::vector<std::uint32_t> order(count);
        for (std::uint32_t i = 0; i < count; ++i)
            order[i] = count - 1 - static_cast<std::uint32_t>(words[i]);
        return order;
    }

    // Writes the table durably; false when any step fails.
    bool write_table() const {
        constexpr const char* new_name = "Airports.txt.floor";
        constexpr std::size_t block_size = 256 * 1024;
        const int table = open(new_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (table < 0) return false;
        std::vector<char> block(block_size + airport_line_size + 8);
        const std::size_t end_length = std::strlen(platform::text_line_end);
        std::size_t filled = 0;
        bool written = true;
        auto flush = [&] {
            for (std::size_t done = 0; done < filled && written;) {
                const ssize_t put = write(table, block.data() + done, filled - done);
                written = put > 0;
                if (written) done += static_cast<std::size_t>(put);
            }
            filled = 0;
        };
        for (const std::uint32_t place : table_order()) {
            format_airport_line(airports[place], block.data() + filled);
            filled += std::strlen(block.data() + filled);
            std::memcpy(block.data() + filled, platform::text_line_end, end_length);
            filled += end_length;
            if (filled >= block_size) flush();
        }
        flush();
        written = fsync(table) == 0 && written;
        written = close(table) == 0 && written;
        if (!written || rename(new_name, table_name) != 0) return false;
        const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (here < 0) return false;
        const bool flushed = fsync(here) == 0;
        return close(here) == 0 && flushed;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Floor floor;
    for (int tree = 1; tree < argc; ++tree) {
        const int folder = open(argv[tree], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) floor.walk_folder(folder);
    }
    if (!floor.write_table()) {
        std::fputs("floor: Airports.txt not written\n", stderr);
        return 1;
    }
    std::printf("Facility Files %ld, Airports %zu\n", floor.facility_files, floor.airports.size());
    return 0;
}
