// One airport collected from the facility files, and the list that carries
// all of them from the scanner to Airports.txt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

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

// A zero-filled record for the list. Records live until the process ends:
// the program never releases them.
//
// Process-wide state: records are handed out from blocks of many, and the
// chain of blocks is global. One thread makes records at a time.
AirportRecord* new_airport_record();
// Returns every record made so far to the heap, for callers that read many
// files and keep none of their lists (tests, fuzzing). Every list made
// before becomes invalid.
void release_airport_records();

// While it lives, the records its thread makes (new_airport_record) go into
// `store` instead, where they keep their addresses: for a thread other than
// the one that makes records, which walks a file whose airports that one
// takes in later (copying them into records of its own).
class RecordsMadeInto {
public:
    explicit RecordsMadeInto(std::deque<AirportRecord>* store);
    ~RecordsMadeInto();
    RecordsMadeInto(const RecordsMadeInto&) = delete;
    RecordsMadeInto& operator=(const RecordsMadeInto&) = delete;

private:
    std::deque<AirportRecord>* before_;
};
