// The order of Airports.txt: by identifier, without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "airports/airport_record.h"

// Orders two records by identifier: bytes compared as unsigned, with only
// A-Z folded to a-z; a shorter identifier that is a prefix sorts first.
// Takes addresses of record addresses, as the library sort hands them.
int compare_idents(const void* a, const void* b);
// The record's identifier as one number whose order is compare_idents'
// order: equal numbers, equal identifiers.
std::uint64_t identifier_order(const AirportRecord& record);

// The sorted list as an array, for those that go through all of it at
// once: the records in the list's order, and for each its place in the
// list before the sort (0 for the first record). Going through an array,
// a reader can fetch the records ahead of the one it is at; following the
// links, it waits for each record before it can ask for the next.
struct TableOrder {
    std::vector<const AirportRecord*> records;
    std::vector<std::uint32_t> places;
};
// How far ahead of the record it is at a reader of a TableOrder asks for
// the records to be fetched.
constexpr std::size_t records_fetched_ahead = 16;

// Relinks the `count` records of the list at `*list_head` in the order of
// compare_idents. Records that compare equal keep their order in the list:
// the list is built by prepending, so the airport found later comes first
// (an add-on airport before the database airport of the same identifier).
// Throws std::bad_alloc, the list as it was, when memory runs out.
void sort_airports(AirportRecord** list_head, std::uint32_t count);
// The same, and `places` is given, for each record of the sorted list in
// turn, its place in the list before the sort (0 for the first record).
void sort_airports(AirportRecord** list_head, std::uint32_t count,
                   std::vector<std::uint32_t>* places);
// The same, and `order` is given the sorted list as an array.
void sort_airports(AirportRecord** list_head, std::uint32_t count, TableOrder* order);
