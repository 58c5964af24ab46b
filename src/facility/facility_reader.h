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

// Reads the 168-byte header of `file` (positioned at its start) into
// `header`, which the caller keeps for the walk. 1 when it is the header of
// a facility file, 0 otherwise (also for a file shorter than the header).
int check_facility_header(std::FILE* file, unsigned char* header);
// The same check of a header already read: 1 when the 168 bytes at `header`
// are the header of a facility file, 0 otherwise.
int facility_header_accepted(const unsigned char* header);

// How and where the walk of a file ended: what fieldroll-inspect reports
// of a facility file read only in part. Filling it costs the walk nothing
// but a few stores when it ends.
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
    // Sub-record chains that ran on past their record further than a file
    // of this size allows, and were ended at their record's end.
    std::uint64_t chains_stopped = 0;
};

// Walks the record chain of an accepted file, whose stream stands just
// after the header as check_facility_header left it, and prepends one record per
// airport to the list at `*list_head`; `*file_airports` is set to their
// number. The walk ends at the end of the chain, at a read cut short by the
// end of the file (the airport being read then is not made), and at a
// length that would not move the walk forward. Sub-record chains are
// followed past their record only within bounds set by the file's length
// (see facility_reader.cpp), so that what a file costs, in steps and in
// bytes read from the stream, stays a small multiple of its size whatever
// it holds.
//
// Process-wide state: the walk of a stream reads through one window of the
// file held in a static buffer, so one stream is walked at a time, by one
// thread. The walk of a file in memory may run on any thread, several at
// once: every walk makes its airports with new_airport_record, which any
// thread may call.
void read_facility_airports(std::FILE* file, const unsigned char* header, AirportRecord** list_head,
                            std::int32_t* file_airports);
// The same walk, which also tells in `*report` how it ended.
void read_facility_airports(std::FILE* file, const unsigned char* header, AirportRecord** list_head,
                            std::int32_t* file_airports, WalkReport* report);
// The same walk of a whole file held in memory: the `length` bytes at
// `file_bytes`, its accepted header first. It reads the bytes as the walk
// of a stream reads the file, window by window, and gives the same
// airports and the same report for the same bytes. A file shorter than the
// header gives none.
void read_facility_airports(const unsigned char* file_bytes, std::uint64_t length,
                            AirportRecord** list_head, std::int32_t* file_airports,
                            WalkReport* report = nullptr);

// Why a header was rejected: the first field, in the order of the file,
// that does not hold an accepted value, or the header being cut short.
// `size` is how many of the header's bytes the file holds (fewer than 168
// for a file shorter than the header).
struct HeaderRejection {
    const char* field = "";    // "length", "format word", "signature", ...
    std::size_t offset = 0;    // of the field in the file
    std::uint32_t found = 0;   // the value there (the length: the file's)
    std::uint32_t wanted = 0;  // the accepted value (0 for "any non-zero")
    // The bytes the file has say it was meant to be a facility file: it
    // carries the facility format word and the extension signature, and a
    // later field is wrong or the file ends inside the header after them.
    // Other scenery shares the format word (visual scenery, objects, synth
    // blocks and exclude files are all of file type 1) but not the signature.
    bool facility_marked = false;
};
// False when the header is accepted.
bool explain_header_rejection(const unsigned char* header, std::size_t size,
                              HeaderRejection* rejection);

// Turns the fixed-point latitude and longitude into whole degrees and
// minutes (single precision) of the same sign.
void decode_position(std::int64_t latitude, std::int64_t longitude, std::int32_t* lat_degrees,
                     float* lat_minutes, std::int32_t* lon_degrees, float* lon_minutes);

// Whole metres from the fixed-point altitude, rounded half up and then
// truncated toward zero, held within 32 bits.
std::int32_t decode_elevation(std::int64_t altitude);
