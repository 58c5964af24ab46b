// What the fuzzers feed their inputs to. The replay tests feed the saved
// inputs of fuzz/regressions/ to the same procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "airports/airport_record.h"
#include "facility/facility_reader.h"

// Checks the header of the facility file in `file` and, when accepted,
// walks it twice, through the stream and from its bytes in memory, then
// releases the airports they made. Returns their number, or -1 when the
// header was rejected. Traps when the two walks differ, or when a count
// is not the number of records made.
int fuzz_facility_file(std::FILE* file);

// What a walk of a facility file gave: its airports in the order of the
// list it made (newest first, links cleared), the count it reported, and
// how it ended.
struct FacilityWalk {
    std::vector<AirportRecord> airports;
    std::int32_t count = -1;
    WalkReport report;
};

// Walks the accepted facility file in `file`, whose stream stands just
// after the header (`header`, as check_facility_header read it), through
// the stream into `*walked`; then reads the whole stream and walks its
// bytes in memory. False when the two walks give different airports,
// counts or reports, or a count that is not the number of records made.
// The records made are released.
bool walk_both_ways(std::FILE* file, const unsigned char* header, FacilityWalk* walked);

// Shows a located error made from `data`: the first 10 bytes choose the
// width, the code, the line number and the error position (now and then
// outside the text); the rest is the line text.
void fuzz_error_location(const std::uint8_t* data, std::size_t size);

// Looks up the simulator's registry value in `data`, taken as the text of a
// Wine prefix's "system.reg", as the locator does, into buffers of several
// sizes. Traps when a text found does not fit its buffer with its
// terminator, or is longer than max_path UTF-16 units. POSIX only: Windows
// reads its own registry.
void fuzz_registry_text(const std::uint8_t* data, std::size_t size);

// Compares an old table with new table lines: `data` holds the new lines
// ('\n' between them) up to its first zero byte, then the old table. The
// old table is taken whole and in pieces of a size the first byte chooses.
// Traps when the two comparisons differ, when the counts do not account for
// every new and every old line, or when a line as the text report shows it
// holds a control character or is not UTF-8; on POSIX also when the JSON
// document of the changes does not parse back to them.
void fuzz_table_changes(const std::uint8_t* data, std::size_t size);

// Reads `file` as the simulator's scenery.cfg, as fieldroll /library does,
// then orders its areas and makes the folders to read. Traps when more
// notes or areas are kept than the bounds allow, when a text kept is not
// UTF-8 or longer than a kept line can make, when an area is used without
// a folder, when the load order holds an unused area or a lower layer after
// a higher one, or when a folder to read is longer than a path may be.
void fuzz_scenery_library(std::FILE* file);
