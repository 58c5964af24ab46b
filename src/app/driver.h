// The run of fieldroll from banner to exit status.
#pragma once

#include <cstdio>

#include "app/version.h"

// Runs the whole job once and returns the exit status: 0 when Airports.txt
// was written, 1 otherwise.
int run_fieldroll(int argc, char** argv);

// True for "/np" in any case: the option that ends a run without waiting
// for ENTER.
bool is_no_pause(const char* argument);

// True for "/library" in any case: the option, in any position, that
// builds the table from what the simulator's Scenery Library loads.
bool is_library_option(const char* argument);

// Waits for the user to press ENTER, after showing the prompt on
// `prompt_stream`: the line typed, of any length, is read and discarded.
// End of input ends the wait too. With the prompt on standard output sent
// to a file ("fieldroll > log.txt"), it is shown on the console as well,
// so that the user knows what the program waits for.
void wait_for_enter(std::FILE* prompt_stream);
