// Airports.txt: the table the suite's other tools read, one line per
// airport in list order.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "airports/airport_record.h"
#include "platform/registry.h"

// The table's name, in the folder the program runs in.
constexpr const char* table_name = "Airports.txt";

// What writing the table came to.
enum class WriteOutcome {
    written,
    not_created,  // it could not be created or opened for writing (error 11)
    not_written,  // writing it failed, memory that runs out too (error 4)
};

// Writes "Airports.txt" in the current directory from the list, one line
// per record in list order, and prints the progress and the final count.
// What it came to, after reporting the error when it was not written: the
// old table's fate is decided by decide_table_fate (table_fate.h). A link of that name
// stays a link: the file it leads to gets the table. The table that was
// there before stays untouched unless the new one was written completely,
// except where it can only be written over in place (see the writer).
//
// Under Program Files (or Windows) it keeps the table the suite's tools
// read up to date: a copy of it in the user's VirtualStore is replaced
// too, and where this user may not write the table, the copy is written
// instead (virtual_store.h), with the folders `system` names (the
// system's own without it).
WriteOutcome write_airport_file(AirportRecord* const* list_head);
WriteOutcome write_airport_file(AirportRecord* const* list_head,
                                const platform::VirtualStoreSystem& system);
// The same for the records of the list in its order (TableOrder::records,
// airport_order.h): the records are fetched ahead of the line being made.
WriteOutcome write_airport_file(const std::vector<const AirportRecord*>& records);
WriteOutcome write_airport_file(const std::vector<const AirportRecord*>& records,
                                const platform::VirtualStoreSystem& system);

// The text of one table line for `record`, without its line end.
// `line` must hold at least airport_line_size characters.
constexpr std::size_t airport_line_size = 96;
void format_airport_line(const AirportRecord& record, char* line);
// The same text from `line` on, without the terminating zero; returns
// where it ends.
char* put_airport_line(const AirportRecord& record, char* line);

// Whether `line` (without its line end) has the table's shape where a
// reader tells table lines from other text: the identifier's columns, then
// a comma.
bool is_table_line(std::string_view line);
