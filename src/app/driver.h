// The run of fieldroll from banner to exit status.
#pragma once

#include <cstdio>
#include <string>

#include "app/version.h"
#include "platform/system.h"

// Runs the whole job once. Returns 0 when Airports.txt was written, else 1
// (running out of memory too, with a message). Reaches the system's files through `os`.
int run_fieldroll(platform::System& os, int argc, char** argv);

// Collects the airports under simulator_root (from_library: the database
// tree and the Scenery Library's folders), sorts them and writes
// Airports.txt in the current folder, printing each stage and, once written,
// "Airport collection completed". REQUIRES: simulator_root set. Returns false after
// reporting the error: an incomplete scan (the table is not even opened),
// an unreadable Scenery Library, or the writer's error.
bool make_airport_table(platform::System& os, bool from_library = false);

// True for "/?", "-?", "-h" or "--help" in any case. As the first argument:
// print the usage, end with status 0; no scan, no write, no wait.
bool is_help_option(const char* argument);

// True for "/library" in any case (any position): build the table from
// what the Scenery Library loads.
bool is_library_option(const char* argument);

// The standard-error line for a passed-over argument that looks like an
// option ('/' or '-' first): unknown (a typo names the option meant), or
// /np, --no-pause or help when not `first` (`pauses`: the run still waits
// for ENTER). Empty for an argument taken and for a plain word.
std::string passed_over_note(const char* argument, bool first, bool pauses);
