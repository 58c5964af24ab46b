// Airports.txt: the table the suite's other tools read, one line per
// airport in list order.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "airports/airport_record.h"
#include "platform/registry.h"
#include "platform/system.h"

// The table's name, in the folder the program runs in.
constexpr const char* table_name = "Airports.txt";

// What writing the table came to.
enum class WriteOutcome {
    written,
    not_created,  // it could not be created or opened for writing (error 11)
    not_written,  // writing it failed, memory that runs out too (error 4)
};

// Writes Airports.txt in the current folder, one line per record in list
// order, printing progress and the final count; reports the error itself
// when not written. The old table's fate follows decide_table_fate; a link
// stays a link; the old table is untouched unless the new one is complete,
// or can only be written over in place. Keeps the VirtualStore copy up to
// date (virtual_store.h) with the folders `store` names. Writes, flushes and replaces
// through `os`.
WriteOutcome write_airport_file(platform::System& os, AirportRecord* const* list_head,
                                const platform::VirtualStoreSystem& store);
// The same for the records in the given order (TableOrder::records), with the folders the
// system names.
WriteOutcome write_airport_file(platform::System& os,
                                const std::vector<const AirportRecord*>& records);

// Writes one table line for `record` into `line`, zero-terminated, without
// its line end. REQUIRES: `line` holds airport_line_size characters.
constexpr std::size_t airport_line_size = 96;
void format_airport_line(const AirportRecord& record, char* line);
// The same text without the terminating zero; returns where it ends.
char* put_airport_line(const AirportRecord& record, char* line);
// The line's first columns alone: the identifier, AirportRecord::ident_length
// characters; returns where they end.
char* put_airport_ident(const AirportRecord& record, char* line);

// Whether `line` (without its line end) starts as a table line: the
// identifier's columns, then a comma.
bool is_table_line(std::string_view line);
