/*
 * Prints the message for an error code to standard output. Codes with a fixed one-line message are
 * printed here, filled in with the file name or line text they use. Every other code goes with all
 * its arguments to show_error_location, which shows the error at its position in the source line.
 * A separate function prints the unnumbered message for an unreadable Scenery Library.
 */
#include "diagnostics/error_reporter.h"

#include <cstdio>

#include "diagnostics/error_location.h"

void report_error(const char* file_name, std::int32_t line_number, const char* line_text,
                  const char* error_position, std::uint32_t error_width, std::int32_t code) {
    // A null name or text prints as an empty string, because printf's %s needs a valid string.
    const char* name = file_name != nullptr ? file_name : "";
    const char* text = line_text != nullptr ? line_text : "";
    switch (code) {
        case error_code::simulator_not_found:
            std::printf("ERROR: Unable to locate FS2002 in computer\n\n");
            return;
        case error_code::output_not_opened:
            std::printf("\nERROR: Unable to open output file %s\n\n", name);
            return;
        case error_code::output_not_written:
            std::printf("\nERROR: Unable to write to output file %s\n\n", name);
            return;
        case error_code::input_not_read:
            std::printf("\nERROR: Unable to read from file %s\n\n", name);
            return;
        case error_code::traffic_file_not_deleted:
            std::printf(
                "\nERROR: Unable to delete old traffic file\n%s\nIs it write protected?\n\n", name);
            return;
        // The two flight-plan messages print line_text as the unknown type or airport, not the
        // file name.
        case error_code::aircraft_type_unknown:
            std::printf(
                "\nERROR: A flight plan specifies an aircraft type %s\nThat type is not in the "
                "Aircraft.txt file\n\n",
                text);
            return;
        case error_code::airport_unknown:
            std::printf(
                "\nERROR: A flight plan specifies the airport %s\nThat airport is not in the "
                "Airports.txt file\n\n",
                text);
            return;
        case error_code::input_not_found:
            std::printf("\nERROR: Unable to find or open file %s\n\n", name);
            return;
        case error_code::file_not_created:
            std::printf("\nERROR: Unable to create file %s\n\n", name);
            return;
        // Any unlisted code, such as 3 or 7, lands here, and the original pointers are passed on
        // unchanged.
        default:
            show_error_location(file_name, line_number, line_text, error_position, error_width,
                                code);
            return;
    }
}

void report_library_unreadable(const char* path) {
    std::printf("\nERROR: Unable to read the Scenery Library %s\n\n", path != nullptr ? path : "");
}
