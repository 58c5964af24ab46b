// What the floor programs of the benchmark know of a facility file: the
// header check and a count of the airports along the record chain, on the
// file's bytes in memory. The least the job needs, not fieldroll's reader.
#pragma once

#include <cstdint>
#include <vector>

namespace floor_facility {

inline std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::size_t header_size = 168;

// The first 168 bytes of `file` are a facility header.
inline bool is_facility_header(const unsigned char* file) {
    return file[0] == 1 && file[1] == 0 && le32(file + 0x76) == 0x87654321 &&
           le32(file + 0x90) == 1 && le32(file + 0x9C) != 0 && le32(file + 0xA4) != 0;
}

inline long count_airports(const std::vector<unsigned char>& file) {
    long airports = 0;
    std::uint64_t record = le32(file.data() + 0xA4);
    while (record + 16 <= file.size() && le32(&file[record]) == 1) {
        const std::uint64_t next = record + 8 + le32(&file[record + 4]);
        if (le32(&file[record + 8]) == 1) {
            bool ident = false;
            bool position = false;
            for (std::uint64_t sub = record + 16;
                 sub + 8 <= file.size() && le32(&file[sub]) != 0;) {
                ident = ident || le32(&file[sub]) == 0x00010006;
                position = position || le32(&file[sub]) == 0x00010001;
                if (ident && position) {
                    ++airports;
                    break;
                }
                sub += 8 + le32(&file[sub + 4]);
            }
        }
        if (next <= record) break;
        record = next;
    }
    return airports;
}

}  // namespace floor_facility
