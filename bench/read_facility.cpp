// Times fieldroll's facility file reader on single files, as the scanner
// drives it: open the file unbuffered, check its header, walk its records.
// Prints one line per file: "MILLISECONDS AIRPORTS BYTES PATH", the time
// being the median of RUNS runs.
//
// usage: read_facility RUNS FILE...
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "airports/airport_record.h"
#include "facility/facility_reader.h"

#include "platform/files.h"

namespace {

// One read of the file: the number of airports, or -1 when it does not open
// or is not a facility file.
int read_once(const char* path) {
    platform::FileGuard file(platform::open_file(path, "rb"));
    if (!file) return -1;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::array<unsigned char, facility_header_size> header{};
    if (check_facility_header(file.get(), header.data()) == 0) return -1;
    AirportRecord* head = nullptr;
    std::int32_t airports = 0;
    read_facility_airports(file.get(), header.data(), &head, &airports);
    release_airport_records();
    return airports;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: read_facility RUNS FILE...\n", stderr);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i) {
        std::vector<double> times;
        int airports = -1;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            airports = read_once(argv[i]);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(times.begin(), times.end());
        std::uint64_t bytes = 0;
        platform::FileGuard file(platform::open_file(argv[i], "rb"));
        if (file) platform::stream_length(file.get(), &bytes);
        std::printf("%.3f %d %llu %s\n", times[times.size() / 2], airports,
                    static_cast<unsigned long long>(bytes), argv[i]);
    }
    return 0;
}
