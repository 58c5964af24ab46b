// Airports.txt: the table the suite's other tools read, one line per
// airport in list order.
#pragma once

#include <cstddef>

#include "airports/airport_record.h"
#include "platform/platform.h"

// Writes "Airports.txt" in the current directory from the list, one line
// per record in list order, and prints the progress and the final count.
// Returns 0 when the file was written; 11 when it could not be created and
// 4 when writing it failed (memory that runs out too), after reporting the
// error. A link of that name
// stays a link: the file it leads to gets the table. The table that was
// there before stays untouched unless the new one was written completely,
// except where it can only be written over in place (see the writer).
//
// Under Program Files (or Windows) it keeps the table the suite's tools
// read up to date: a copy of it in the user's VirtualStore is replaced
// too, and where this user may not write the table, the copy is written
// instead (virtual_store.h), with the folders `system` names (the
// system's own without it).
int write_airport_file(AirportRecord* const* list_head);
int write_airport_file(AirportRecord* const* list_head, const platform::VirtualStoreSystem& system);

// The text of one table line for `record`, without its line end.
// `line` must hold at least airport_line_size characters.
constexpr std::size_t airport_line_size = 96;
void format_airport_line(const AirportRecord& record, char* line);
