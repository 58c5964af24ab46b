// One airport collected from the facility files, and the list that carries
// all of them from the scanner to Airports.txt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace platform {
class System;
}

struct AirportRecord {
    // The most characters an identifier keeps, and the table's columns for it.
    static constexpr std::size_t ident_length = 4;

    AirportRecord* next;        // the following record; null at the end
    std::int32_t lat_degrees;   // whole degrees, negative south
    float lat_minutes;          // negative south (also when the degrees are 0)
    std::int32_t lon_degrees;   // whole degrees, negative west
    float lon_minutes;          // negative west (also when the degrees are 0)
    std::int32_t elevation_m;   // whole metres
    std::array<char, 8> ident;  // up to 4 characters, then zero bytes
};

// Returns a zero-filled record that lives until the process ends, from a
// process-wide chain of blocks (taken from the System a RecordBlocksFrom
// names, else the real one). REQUIRES: one thread makes records at a
// time, except into a RecordsMadeInto.
AirportRecord* new_airport_record();
// Frees every record made so far (tests, fuzzing); every list made before
// becomes invalid.
void release_airport_records();

// While it lives, new_airport_record on its thread makes records in `store`
// (where they keep their addresses) instead of the process-wide blocks.
// For a thread reading ahead, whose records the scan copies later.
class RecordsMadeInto {
public:
    explicit RecordsMadeInto(std::deque<AirportRecord>* store);
    ~RecordsMadeInto();
    RecordsMadeInto(const RecordsMadeInto&) = delete;
    RecordsMadeInto& operator=(const RecordsMadeInto&) = delete;

private:
    std::deque<AirportRecord>* before_;
};

// While it lives, the process-wide blocks of records are taken from `os`'s heap.
// REQUIRES: made and ended on the thread that makes the records.
class RecordBlocksFrom {
public:
    explicit RecordBlocksFrom(platform::System& os);
    ~RecordBlocksFrom();
    RecordBlocksFrom(const RecordBlocksFrom&) = delete;
    RecordBlocksFrom& operator=(const RecordBlocksFrom&) = delete;

private:
    platform::System* before_;
};
