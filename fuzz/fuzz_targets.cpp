#include "fuzz_targets.h"

#include <array>
#include <cstring>
#include <string>

#include "diagnostics/error_reporter.h"
#include "facility/facility_reader.h"

namespace {

// The walk's records in list order, links cleared; false when their number
// is not `count`.
bool take_records(AirportRecord* head, std::int32_t count, std::vector<AirportRecord>* airports) {
    for (; head != nullptr; head = head->next) {
        airports->push_back(*head);
        airports->back().next = nullptr;
    }
    release_airport_records();
    return static_cast<std::int32_t>(airports->size()) == count;
}

bool same_records(const AirportRecord& a, const AirportRecord& b) {
    return a.ident == b.ident && a.lat_degrees == b.lat_degrees && a.lon_degrees == b.lon_degrees &&
           a.elevation_m == b.elevation_m && std::memcmp(&a.lat_minutes, &b.lat_minutes, sizeof a.lat_minutes) == 0 &&
           std::memcmp(&a.lon_minutes, &b.lon_minutes, sizeof a.lon_minutes) == 0;
}

}  // namespace

bool walk_both_ways(std::FILE* file, const unsigned char* header, FacilityWalk* walked) {
    AirportRecord* head = nullptr;
    read_facility_airports(file, header, &head, &walked->count, &walked->report);
    bool same = take_records(head, walked->count, &walked->airports);

    std::vector<unsigned char> bytes;
    std::array<unsigned char, 4096> chunk{};
    std::rewind(file);
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    FacilityWalk in_memory;
    head = nullptr;
    read_facility_airports(bytes.data(), bytes.size(), &head, &in_memory.count, &in_memory.report);
    same = take_records(head, in_memory.count, &in_memory.airports) && same;

    const WalkReport& a = walked->report;
    const WalkReport& b = in_memory.report;
    same = same && in_memory.count == walked->count && a.end == b.end && a.offset == b.offset && a.kind == b.kind &&
           a.chains_stopped == b.chains_stopped;
    for (std::size_t i = 0; same && i < walked->airports.size(); ++i) {
        same = same_records(walked->airports[i], in_memory.airports[i]);
    }
    return same;
}

int fuzz_facility_file(std::FILE* file) {
    std::array<unsigned char, facility_header_size> header{};
    if (check_facility_header(file, header.data()) == 0) return -1;
    FacilityWalk walked;
    if (!walk_both_ways(file, header.data(), &walked)) __builtin_trap();
    return walked.count;
}

void fuzz_error_location(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t settings = 10;
    std::array<std::uint8_t, settings> head{};
    std::memcpy(head.data(), data, size < settings ? size : settings);
    const std::size_t taken = size < settings ? size : settings;
    // The text lives in a larger buffer, so that a position past its end is
    // still a position in memory the fuzzer owns.
    std::string storage(reinterpret_cast<const char*>(data) + taken, size - taken);
    const std::size_t length = storage.find('\0') == std::string::npos ? storage.size() : storage.find('\0');
    storage.resize(storage.size() + 64, '\0');

    const std::uint32_t width = static_cast<std::uint32_t>(head[0] | head[1] << 8) % 2048;
    const std::int32_t code = static_cast<std::int8_t>(head[2]);
    std::int32_t line_number = 0;
    std::memcpy(&line_number, head.data() + 3, sizeof line_number);
    const std::size_t offset = static_cast<std::size_t>(head[7] | head[8] << 8);
    const char* position = storage.data() + (head[9] == 0xFF ? length + 1 + offset % 63 : offset % (length + 1));
    report_error("fuzz.txt", line_number, storage.data(), head[9] == 0xFE ? nullptr : position, width, code);
}
