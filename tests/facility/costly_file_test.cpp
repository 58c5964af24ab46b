// Facility files built to make the reader work hard for their size: what
// reading each costs, counted through a stream that tallies the bytes it
// serves and the seeks it is asked for (glibc's fopencookie, so POSIX
// only). Unbuffered, such a stream is read a byte at a time, so the bytes
// it serves are exactly the bytes the reader asks for.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "facility/facility_reader.h"
#include "scenery/scenery_writer.h"

namespace {

// A file in memory behind a stream, and what the stream was asked for.
struct CountedFile {
    scenery::Bytes bytes;
    std::uint64_t position = 0;
    std::uint64_t bytes_read = 0;
    std::uint64_t seeks = 0;
};

ssize_t counted_read(void* cookie, char* buffer, std::size_t size) {
    auto* file = static_cast<CountedFile*>(cookie);
    // Past ten times the file the stream reads as ended, so that a reader
    // without bounds fails the test rather than running for hours.
    if (file->bytes_read > 10 * file->bytes.size()) return 0;
    const std::uint64_t left =
        file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
    const std::size_t given = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    std::memcpy(buffer, file->bytes.data() + file->position, given);
    file->position += given;
    file->bytes_read += given;
    return static_cast<ssize_t>(given);
}

int counted_seek(void* cookie, off64_t* offset, int whence) {
    auto* file = static_cast<CountedFile*>(cookie);
    ++file->seeks;
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? static_cast<std::int64_t>(file->position)
                                                   : static_cast<std::int64_t>(file->bytes.size());
    if (base + *offset < 0) return -1;
    file->position = static_cast<std::uint64_t>(base + *offset);
    *offset = static_cast<off64_t>(file->position);
    return 0;
}

// Reads `file` as the scanner does (unbuffered) and returns its airports.
std::int32_t read_counted(CountedFile& file) {
    const cookie_io_functions_t functions{counted_read, nullptr, counted_seek, nullptr};
    std::FILE* stream = fopencookie(&file, "rb", functions);
    EXPECT_NE(stream, nullptr);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    std::array<unsigned char, facility_header_size> header{};
    std::int32_t airports = -1;
    if (check_facility_header(stream, header.data()) == 1) {
        AirportRecord* head = nullptr;
        read_facility_airports(stream, header.data(), &head, &airports);
        release_airport_records();
    }
    std::fclose(stream);
    return airports;
}

TEST(CostlyFacilityFile, ReadingCostsASmallMultipleOfTheFileWhateverItsShape) {
    // The reader reads a window of 64 KiB where the walk moves on, a block of
    // 4 KiB where it jumps, and follows chains past their record only while
    // it has read less than twice the file: the bytes read stay under three
    // times the file and a few windows, and there is about one jump (a seek)
    // per 4 KiB read at most.
    constexpr std::uint64_t window = 64 * 1024;
    for (const std::size_t size : {std::size_t{300000}, std::size_t{1300000}}) {
        for (const std::string& shape : scenery::costly_shapes()) {
            CountedFile file;
            file.bytes = scenery::costly_facility_file(shape, size);
            const std::int32_t airports = read_counted(file);
            const std::uint64_t length = file.bytes.size();
            const std::string what = shape + " of " + std::to_string(length) + " bytes";
            EXPECT_EQ(airports,
                      shape == "airports" ? static_cast<std::int32_t>((length - 176) / 80) : 0)
                << what;
            EXPECT_LE(file.bytes_read, 3 * length + 4 * window) << what;
            EXPECT_LE(file.seeks, length / 1024 + 64) << what;
        }
    }
}

}  // namespace
