#include "facility/facility_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/files.h"

namespace {

std::uint32_t le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::int64_t le64(const unsigned char* bytes) {
    const std::uint64_t value =
        static_cast<std::uint64_t>(le32(bytes)) | static_cast<std::uint64_t>(le32(bytes + 4)) << 32;
    return static_cast<std::int64_t>(value);
}

// Reads at given offsets of a file through a window of it. A walk that
// moves on from the window, as walks do, brings in a whole window per read.
// A read anywhere else (a chain that jumps far ahead, or a record after
// such a chain) brings in only a small block there: a jump costs a few
// KiB, not a window, however the walk wanders.
//
// The file is a stream, whose window is read into a buffer, or bytes in
// memory, whose window is where they lie. Either way the same windows are
// brought in and counted, so that the walk, its bounds included, comes out
// the same for the same bytes.
constexpr std::size_t window_size = 64 * 1024;
constexpr std::size_t jump_size = 4 * 1024;

struct FileCursor {
    std::FILE* file = nullptr;              // the stream, or null for a file in memory
    unsigned char* buffer = nullptr;        // a stream's window, window_size bytes
    const unsigned char* memory = nullptr;  // a file in memory: all of it
    std::uint64_t memory_length = 0;
    const unsigned char* window = nullptr;  // the window's bytes
    std::uint64_t window_start = 0;
    std::size_t window_filled = 0;
    std::uint64_t stream_position = 0;  // where the stream stands
    std::uint64_t next = 0;             // just after the bytes read last
    // What the reads of the file cost so far: the bytes they brought in,
    // each read counted as at least a block.
    std::uint64_t fetched = 0;

    // Brings in up to `wanted` bytes from `offset` as the window; false when
    // the stream cannot be moved there.
    bool bring_in(std::uint64_t offset, std::size_t wanted) {
        if (file == nullptr) {
            window = memory + (offset < memory_length ? offset : memory_length);
            window_filled = offset < memory_length
                                ? static_cast<std::size_t>(
                                      std::min<std::uint64_t>(wanted, memory_length - offset))
                                : 0;
        } else {
            if (offset != stream_position) {
                if (!platform::seek_stream(file, offset)) return false;
                stream_position = offset;
            }
            window = buffer;
            window_filled = std::fread(buffer, 1, wanted, file);
            stream_position += window_filled;
        }
        window_start = offset;
        return true;
    }

    bool read(std::uint64_t offset, unsigned char* into, std::size_t size) {
        const std::uint64_t window_end = window_start + window_filled;
        if (offset < window_start || offset + size > window_end) {
            // The first read of a walk brings in a whole window wherever it is.
            const bool onward = fetched == 0 || (offset >= window_start && offset <= window_end);
            if (!bring_in(offset, onward ? window_size : jump_size)) return false;
            fetched += window_filled > jump_size ? window_filled : jump_size;
            if (size > window_filled) return false;
        }
        std::memcpy(into, window + (offset - window_start), size);
        next = offset + size;
        return true;
    }

    // The file's length. A stream that cannot tell it is taken to be as
    // long as the 32-bit offsets of the format reach; finding it moves the
    // stream, so the next read seeks.
    std::uint64_t length() {
        if (file == nullptr) return memory_length;
        std::uint64_t found = std::uint64_t{1} << 32;
        platform::stream_length(file, &found);
        stream_position = UINT64_MAX;
        return found;
    }
};

// Sub-record chains may run on past their own record, and are followed
// there, but only so far in a whole file, so that no file costs more than
// a small multiple of its size:
// - at most one step past a record's end per 8 bytes of the file, and a
//   number that costs well under a millisecond (enough for every chain of
//   a file of 4 KiB to run to its end): a file built to send every chain
//   to its end would otherwise cost time growing with the square of its
//   size;
// - and only while the reads of the stream have brought in less than twice
//   the file and a window: chains that jump far ahead and back, each jump a
//   read of the stream, would otherwise cost far more than the file holds.
// Past either bound a chain ends at its record's end. Steps inside a record
// are not counted: records do not overlap, and a step moves at least 8
// bytes, so there are never more of them than the file has bytes. Nor are
// reads that move on from the window: a walk that keeps to its records
// reads the file about once.
constexpr std::uint64_t overrun_bytes_per_step = 8;
constexpr std::uint64_t overrun_steps_allowed = 1u << 17;

}  // namespace

int check_facility_header(std::FILE* file, unsigned char* header) {
    if (std::fread(header, 1, facility_header_size, file) != facility_header_size) return 0;
    return facility_header_accepted(header);
}

int facility_header_accepted(const unsigned char* header) {
    HeaderRejection rejection;
    return explain_header_rejection(header, facility_header_size, &rejection) ? 0 : 1;
}

bool explain_header_rejection(const unsigned char* header, std::size_t size,
                              HeaderRejection* rejection) {
    const auto format = size >= facility::format_word_at + 2
                            ? static_cast<std::uint32_t>(header[facility::format_word_at] |
                                                         header[facility::format_word_at + 1] << 8)
                            : 0;
    const bool marked = format == facility::format_word && size >= facility::signature_at + 4 &&
                        le32(header + facility::signature_at) == facility::signature;
    if (size < facility_header_size) {
        *rejection = HeaderRejection{"length", 0, static_cast<std::uint32_t>(size),
                                     facility_header_size, marked};
        return true;
    }
    struct Field {
        const char* name;
        std::size_t offset;
        std::uint32_t found;
        std::uint32_t wanted;  // 0: any non-zero value
    };
    const Field fields[] = {
        {"format word", facility::format_word_at, format, facility::format_word},
        {"signature", facility::signature_at, le32(header + facility::signature_at),
         facility::signature},
        {"section marker", facility::section_marker_at, le32(header + facility::section_marker_at),
         facility::section_marker},
        {"required field", facility::required_field_at, le32(header + facility::required_field_at),
         0},
        {"first record offset", facility::first_record_offset_at,
         le32(header + facility::first_record_offset_at), 0},
    };
    for (const Field& field : fields) {
        if (field.wanted != 0 ? field.found != field.wanted : field.found == 0) {
            *rejection =
                HeaderRejection{field.name, field.offset, field.found, field.wanted, marked};
            return true;
        }
    }
    return false;
}

void decode_position(std::int64_t latitude, std::int64_t longitude, std::int32_t* lat_degrees,
                     float* lat_minutes, std::int32_t* lon_degrees, float* lon_minutes) {
    struct Axis {
        std::int64_t value;
        double factor;
        std::int32_t* degrees;
        float* minutes;
    };
    for (const Axis& axis :
         {Axis{latitude, facility::latitude_factor, lat_degrees, lat_minutes},
          Axis{longitude, facility::longitude_factor, lon_degrees, lon_minutes}}) {
        const double degrees = static_cast<double>(axis.value) * axis.factor;
        std::int32_t whole = static_cast<std::int32_t>(degrees);
        // The fraction with the sign of the value, as fmod(degrees, 1.0)
        // gives it; the subtraction is exact.
        const double fraction = std::copysign(degrees - std::trunc(degrees), degrees);
        float minutes = static_cast<float>(fraction * 60.0);
        if (minutes == 60.0f) {
            whole += 1;
            minutes = 0.0f;
        } else if (minutes == -60.0f) {
            whole -= 1;
            minutes = 0.0f;
        }
        *axis.degrees = whole;
        *axis.minutes = minutes;
    }
}

std::int32_t decode_elevation(std::int64_t altitude) {
    const double metres =
        std::trunc(static_cast<double>(altitude) * facility::altitude_factor + 0.5);
    if (metres >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (metres <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<std::int32_t>(metres);
}

namespace {

// The state of the walk of one file. The identifier and position buffers
// are not cleared between records: an airport is made only when both were
// read within its own record.
struct Walk {
    FileCursor cursor;
    std::array<char, AirportRecord::ident_length + 1> ident{};
    std::int64_t latitude = 0;
    std::int64_t longitude = 0;
    std::int64_t altitude = 0;
    std::uint64_t overrun_steps = 0;
    WalkReport report{};
    // The bounds on chains past their record, set from the file's length at
    // the first such step (most files take none).
    bool bounded = false;
    std::uint64_t overrun_step_limit = 0;
    std::uint64_t fetch_limit = 0;

    // Whether a chain may take one more step past its record's end.
    bool may_overrun() {
        if (!bounded) {
            const std::uint64_t length = cursor.length();
            overrun_step_limit = length / overrun_bytes_per_step + overrun_steps_allowed;
            fetch_limit = 2 * length + window_size;
            bounded = true;
        }
        if (++overrun_steps <= overrun_step_limit && cursor.fetched < fetch_limit) return true;
        ++report.chains_stopped;
        return false;
    }

    // Ends the walk of the file, noting why and where; always false.
    bool end(WalkEnd why, std::uint64_t offset, std::uint32_t kind = 0) {
        report.end = why;
        report.offset = offset;
        report.kind = kind;
        return false;
    }
};

// How a step of a sub-record chain ends.
enum class Step {
    next,         // go on with the next sub-record
    chain_ended,  // the record is done: an end mark, or its airport was made
    walk_ended,   // the file is done: a read came up short (noted in the walk)
};

void make_airport(const Walk& walk, AirportRecord** list_head, std::int32_t* file_airports) {
    AirportRecord* airport = new_airport_record();
    airport->next = *list_head;
    *list_head = airport;
    std::memcpy(airport->ident.data(), walk.ident.data(), walk.ident.size());
    decode_position(walk.latitude, walk.longitude, &airport->lat_degrees, &airport->lat_minutes,
                    &airport->lon_degrees, &airport->lon_minutes);
    airport->elevation_m = decode_elevation(walk.altitude);
    ++*file_airports;
}

// Reads the sub-record head at `offset` and, for an identifier or a
// position, its payload; sets `*length` to the head's length field.
Step read_subrecord(Walk& walk, std::uint64_t offset, bool* ident_seen, bool* position_seen,
                    std::uint32_t* length) {
    std::array<unsigned char, facility::subrecord_head_size> head{};
    if (!walk.cursor.read(offset, head.data(), head.size())) {
        walk.end(WalkEnd::subrecord_cut_short, offset);
        return Step::walk_ended;
    }
    const std::uint32_t id = le32(head.data());
    *length = le32(head.data() + 4);
    if (id == facility::end_of_subrecords) return Step::chain_ended;
    if (id == facility::identifier_id) {
        std::array<unsigned char, facility::identifier_payload_size> payload{};
        if (!walk.cursor.read(walk.cursor.next, payload.data(), payload.size())) {
            walk.end(WalkEnd::payload_cut_short, offset);
            return Step::walk_ended;
        }
        std::size_t kept = 0;
        while (kept < AirportRecord::ident_length && payload[kept] != 0) {
            walk.ident[kept] = static_cast<char>(payload[kept]);
            ++kept;
        }
        walk.ident[kept] = '\0';
        *ident_seen = true;
    } else if (id == facility::position_id) {
        std::array<unsigned char, facility::position_payload_size> payload{};
        if (!walk.cursor.read(walk.cursor.next, payload.data(), payload.size())) {
            walk.end(WalkEnd::payload_cut_short, offset);
            return Step::walk_ended;
        }
        walk.latitude = le64(payload.data());
        walk.longitude = le64(payload.data() + 8);
        walk.altitude = le64(payload.data() + 16);
        *position_seen = true;
    }
    return Step::next;
}

// Walks the sub-record chain of the airport record at `record_offset`,
// which may run on past `record_end`, and makes its airport once both its
// identifier and its position were read. False when the walk of the whole
// file ends here.
bool walk_airport_record(Walk& walk, std::uint32_t record_offset, std::uint64_t record_end,
                         AirportRecord** list_head, std::int32_t* file_airports) {
    bool ident_seen = false;
    bool position_seen = false;
    std::uint64_t offset = std::uint64_t{record_offset} + facility::record_head_size;
    for (;;) {
        if (offset >= record_end && !walk.may_overrun()) return true;
        std::uint32_t length = 0;
        const Step step = read_subrecord(walk, offset, &ident_seen, &position_seen, &length);
        if (step == Step::walk_ended) return false;
        if (step == Step::chain_ended) return true;
        if (ident_seen && position_seen) {
            make_airport(walk, list_head, file_airports);
            return true;
        }
        // Offsets are 32-bit: a length that wraps back ends the walk.
        const auto next = static_cast<std::uint32_t>(offset + facility::length_base + length);
        if (next <= offset) return walk.end(WalkEnd::subrecord_stalls, offset);
        offset = next;
    }
}

// Walks the record chain from the first record the header names.
void walk_records(Walk& walk, const unsigned char* header, AirportRecord** list_head,
                  std::int32_t* file_airports, WalkReport* report) {
    *file_airports = 0;
    std::uint32_t record_offset = le32(header + facility::first_record_offset_at);
    for (;;) {
        std::array<unsigned char, facility::record_head_size> head{};
        if (!walk.cursor.read(record_offset, head.data(), head.size())) {
            // The chain's end mark is often the file's last 8 bytes: its
            // kind tells an end from a record cut short.
            const bool kind_read = walk.cursor.read(record_offset, head.data(), 8);
            const std::uint32_t kind = le32(head.data());
            if (kind_read && kind != facility::record_kind) {
                walk.end(kind == 0 ? WalkEnd::end_mark : WalkEnd::other_kind, record_offset, kind);
            } else {
                walk.end(WalkEnd::record_cut_short, record_offset);
            }
            break;
        }
        const std::uint32_t kind = le32(head.data());
        const std::uint32_t length = le32(head.data() + 4);
        const std::uint32_t type = le32(head.data() + 8);
        if (kind != facility::record_kind) {
            walk.end(kind == 0 ? WalkEnd::end_mark : WalkEnd::other_kind, record_offset, kind);
            break;
        }
        const std::uint64_t record_end =
            std::uint64_t{record_offset} + facility::length_base + length;
        if (type == facility::airport_record_type &&
            !walk_airport_record(walk, record_offset, record_end, list_head, file_airports)) {
            break;
        }
        const auto next = static_cast<std::uint32_t>(record_end);
        if (next <= record_offset) {
            walk.end(WalkEnd::record_stalls, record_offset);
            break;
        }
        record_offset = next;
    }
    if (report != nullptr) *report = walk.report;
}

}  // namespace

void read_facility_airports(std::FILE* file, const unsigned char* header, AirportRecord** list_head,
                            std::int32_t* file_airports, WalkReport* report) {
    // One window for every stream (process-wide): the program walks one
    // stream at a time.
    static std::array<unsigned char, window_size> window;
    Walk walk;
    walk.cursor.file = file;
    walk.cursor.buffer = window.data();
    walk.cursor.stream_position = facility_header_size;  // the stream stands just after the header
    walk_records(walk, header, list_head, file_airports, report);
}

void read_facility_airports(std::FILE* file, const unsigned char* header, AirportRecord** list_head,
                            std::int32_t* file_airports) {
    read_facility_airports(file, header, list_head, file_airports, nullptr);
}

void read_facility_airports(const unsigned char* file_bytes, std::uint64_t length,
                            AirportRecord** list_head, std::int32_t* file_airports,
                            WalkReport* report) {
    if (length < facility_header_size) {
        *file_airports = 0;
        return;
    }
    Walk walk;
    walk.cursor.memory = file_bytes;
    walk.cursor.memory_length = length;
    walk_records(walk, file_bytes, list_head, file_airports, report);
}
