// The order of Airports.txt: by identifier, without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "airports/airport_record.h"

// Orders two records by identifier (unsigned bytes, only A-Z folded to a-z;
// a prefix first). Takes addresses of record pointers, as a C sort callback.
int compare_idents(const void* a, const void* b);
// The identifier as one number ordered as compare_idents orders records.
std::uint64_t identifier_order(const AirportRecord& record);

// The sorted list as an array, and each record's place in the list before
// the sort (0 for the first): read it with records fetched ahead.
struct TableOrder {
    std::vector<const AirportRecord*> records;
    std::vector<std::uint32_t> places;
};
// How many records ahead a reader of a TableOrder fetches.
constexpr std::size_t records_fetched_ahead = 16;

// Relinks the `count` records at *list_head in compare_idents order,
// keeping the list order of equal ones (stable). REQUIRES: count is the
// list's length. Throws std::bad_alloc, the list unchanged, when out of memory.
// Works in a block of the real system's heap.
void sort_airports(AirportRecord** list_head, std::uint32_t count);
// The same; also sets *places to each sorted record's place before the sort.
void sort_airports(AirportRecord** list_head, std::uint32_t count,
                   std::vector<std::uint32_t>* places);
// The same, working in a block of `os`'s heap; also sets *order to the sorted list as an array.
void sort_airports(platform::System& os, AirportRecord** list_head, std::uint32_t count,
                   TableOrder* order);
