// One airport collected from the facility files, and the list that carries
// all of them from the scanner to Airports.txt.
#pragma once

#include <array>
#include <cstdint>

struct AirportRecord {
    AirportRecord* next;       // the following record; null at the end
    std::int32_t lat_degrees;  // whole degrees, negative south
    float lat_minutes;         // negative south (also when the degrees are 0)
    std::int32_t lon_degrees;  // whole degrees, negative west
    float lon_minutes;         // negative west (also when the degrees are 0)
    std::int32_t elevation_m;  // whole metres
    std::array<char, 8> ident; // up to 4 characters, then zero bytes
};

// A zero-filled record for the list. Records live until the process ends:
// the program never releases them.
//
// Process-wide state: records are handed out from blocks of many, each
// thread's from blocks of its own, and the chain of all the blocks is
// global. Any thread may make records.
AirportRecord* new_airport_record();
// Returns every record made so far to the heap, for callers that read many
// files and keep none of their lists (tests, fuzzing). Every list made
// before becomes invalid. No other thread may be making records meanwhile.
void release_airport_records();
