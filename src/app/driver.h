// The run of fieldroll from banner to exit status.
#pragma once

#include <cstdio>
#include <string>

#include "app/version.h"

// Runs the whole job once and returns the exit status: 0 when Airports.txt
// was written, 1 otherwise. Memory that runs out ends it with status 1 and
// a message, never in a crash.
int run_fieldroll(int argc, char** argv);

// The stages after the simulator is located: collects the airports under
// simulator_root (with `from_library`, from the database tree and the
// folders the simulator's Scenery Library loads), puts them in order and writes Airports.txt in the
// current folder, printing what each stage prints, and "Airport collection completed" when the
// table was written, and returns true then; false after the error it reported otherwise: part of
// the install could not be read for want of resources (the table is not touched, not even opened),
// the Scenery Library could not be read, or the writer's error.
bool make_airport_table(bool from_library = false);

// True for "/?", "-?", "-h" or "--help" in any case: as the first argument,
// it makes fieldroll print its usage and end with status 0, without
// scanning, writing or waiting.
bool is_help_option(const char* argument);

// True for "/library" in any case: the option, in any position, that
// builds the table from what the simulator's Scenery Library loads.
bool is_library_option(const char* argument);

// The line fieldroll writes on standard error for an argument it passes
// over that looks like an option (it begins with '/' or '-'): an option
// not understood (a typo of one is named with the option), or /np,
// --no-pause or a help option that is not the first argument (`pauses`:
// the run waits for ENTER all the same). Empty for an argument it takes and
// for a plain word.
std::string passed_over_note(const char* argument, bool first, bool pauses);
