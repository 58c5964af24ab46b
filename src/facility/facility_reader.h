// The airport facility files (.bgl) of FS2002: the header check, the walk
// of the record chain that yields the airports, and the decoding of the
// fixed-point positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "airports/airport_record.h"

constexpr std::size_t facility_header_size = 168;

namespace facility {
// Header fields (offsets from the start of the file) and accepted values.
constexpr std::size_t format_word_at = 0x00;
constexpr std::uint16_t format_word = 0x0001;
constexpr std::size_t signature_at = 0x76;
constexpr std::uint32_t signature = 0x87654321;
constexpr std::size_t section_marker_at = 0x90;
constexpr std::uint32_t section_marker = 1;
constexpr std::size_t required_field_at = 0x9C;
constexpr std::size_t first_record_offset_at = 0xA4;

// Record chain.
constexpr std::uint32_t record_kind = 1;
constexpr std::uint32_t airport_record_type = 1;
constexpr std::uint32_t record_head_size = 16;
constexpr std::uint32_t length_base = 8;  // lengths count the bytes after the first 8

// Sub-records of an airport record.
constexpr std::uint32_t subrecord_head_size = 8;
constexpr std::uint32_t end_of_subrecords = 0;
constexpr std::uint32_t identifier_id = 0x00010006;
constexpr std::uint32_t position_id = 0x00010001;
constexpr std::uint32_t identifier_payload_size = 8;
constexpr std::uint32_t position_payload_size = 32;

// Position units.
constexpr double latitude_factor = 2.0951091487837895e-15;           // 90 / (10001750 * 2^32)
constexpr double longitude_factor = 360.0 / 18446744073709551616.0;  // 360 / 2^64
constexpr double altitude_factor = 1.0 / 4294967296.0;               // 2^-32
}  // namespace facility

// Reads the 168-byte header into `header` (kept by the caller for the walk).
// REQUIRES: `file` stands at its start. Returns 1 for a facility file, else 0.
int check_facility_header(std::FILE* file, unsigned char* header);
// The same check of the 168 bytes at `header`, already read.
int facility_header_accepted(const unsigned char* header);

// How and where the walk of a file ended (reported by fieldroll-inspect).
enum class WalkEnd {
    end_mark,             // a record of kind 0: the chain's end mark
    other_kind,           // a record of a kind other than 0 and 1
    record_cut_short,     // the file ends inside a record's first 16 bytes
    subrecord_cut_short,  // ... inside a sub-record's first 8 bytes
    payload_cut_short,    // ... inside an identifier or position payload
    record_stalls,        // a record length that does not move the walk forward
    subrecord_stalls,     // a sub-record length that does not move it forward
};
struct WalkReport {
    WalkEnd end = WalkEnd::end_mark;
    std::uint64_t offset = 0;  // of the record or sub-record where it ended
    std::uint32_t kind = 0;    // of the record that ended the chain
    // Sub-record chains ended at their record's end, having run past it
    // further than the file's size allows.
    std::uint64_t chains_stopped = 0;
};

// Walks the record chain of an accepted file, prepending one record per
// airport to *list_head and setting *file_airports. Ends at the chain's end
// mark, at a read cut short (that airport is not made), or at a length that
// does not move forward; costs a small multiple of the file's size.
// REQUIRES: the stream stands just after the header, as check_facility_header
// leaves it; one stream walk at a time, on one thread (a process-wide window).
void read_facility_airports(std::FILE* file, const unsigned char* header, AirportRecord** list_head,
                            std::int32_t* file_airports);
// The same walk; also sets *report to how it ended.
void read_facility_airports(std::FILE* file, const unsigned char* header, AirportRecord** list_head,
                            std::int32_t* file_airports, WalkReport* report);
// The same walk of a whole file in memory (`length` bytes, its accepted
// header first), with the same airports and report as the stream walk.
// A file shorter than the header gives none. Any thread, several at once.
void read_facility_airports(const unsigned char* file_bytes, std::uint64_t length,
                            AirportRecord** list_head, std::int32_t* file_airports,
                            WalkReport* report = nullptr);

// Why a header was rejected: the first field in file order with a value not
// accepted, or the header cut short.
struct HeaderRejection {
    const char* field = "";    // "length", "format word", "signature", ...
    std::size_t offset = 0;    // of the field in the file
    std::uint32_t found = 0;   // the value there (the length: the file's)
    std::uint32_t wanted = 0;  // the accepted value (0 for "any non-zero")
    // It carries the facility format word and signature: a damaged facility
    // file rather than other scenery.
    bool facility_marked = false;
};
// Explains why the first `size` header bytes (fewer than 168 if the file is
// shorter) are rejected. Returns false when the header is accepted.
bool explain_header_rejection(const unsigned char* header, std::size_t size,
                              HeaderRejection* rejection);

// Turns the fixed-point latitude and longitude into whole degrees and
// minutes (single precision) of the same sign.
void decode_position(std::int64_t latitude, std::int64_t longitude, std::int32_t* lat_degrees,
                     float* lat_minutes, std::int32_t* lon_degrees, float* lon_minutes);

// Whole metres from the fixed-point altitude, rounded half up and then
// truncated toward zero, held within 32 bits.
std::int32_t decode_elevation(std::int64_t altitude);
