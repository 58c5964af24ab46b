// fieldroll: writes the Corvane suite's airport table, Airports.txt, from
// the airport facility files of an installed FS2002.
#include <cstdlib>
#include <new>

#include "app/driver.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    int status = 1;
    try {
        status = run_fieldroll(platform::real_system(), argc, argv);
    } catch (const std::bad_alloc&) {
        // The stages say what memory that ran out cost them; whatever else
        // it reached ends the run as a failure, not in a crash.
    }
    std::exit(status);
}
