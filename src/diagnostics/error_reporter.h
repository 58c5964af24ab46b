// The error reporter of the Corvane suite: one numbered catalogue of error
// messages, printed to standard output. Fieldroll itself raises code 1
// (simulator not found), code 4 (output not written), code 5 (part of the
// install could not be read: too many files open, too little memory) and
// code 11 (output not created); the other codes belong to the suite's
// flight-plan tool.
// Beside the catalogue, fieldroll's own message for a Scenery Library it
// cannot read (report_library_unreadable), which has no number.
#pragma once

#include <cstdint>

// The codes that have a one-line message. Every other code is shown at its
// position in a source line (see error_location.h).
namespace error_code {
constexpr std::int32_t simulator_not_found = 1;
constexpr std::int32_t output_not_opened = 2;
constexpr std::int32_t output_not_written = 4;
constexpr std::int32_t input_not_read = 5;
constexpr std::int32_t traffic_file_not_deleted = 6;
constexpr std::int32_t aircraft_type_unknown = 8;
constexpr std::int32_t airport_unknown = 9;
constexpr std::int32_t input_not_found = 10;
constexpr std::int32_t file_not_created = 11;
}  // namespace error_code

// Prints the message of `code`. Codes with a one-line message use only the
// parameter they name; every other code shows the error at its position in
// a source line (show_error_location). Unused parameters may be null.
void report_error(const char* file_name, std::int32_t line_number, const char* line_text,
                  const char* error_position, std::uint32_t error_width, std::int32_t code);

// Prints "\nERROR: Unable to read the Scenery Library <path>\n\n", in the
// style of the catalogue's one-line messages: fieldroll /library without
// a scenery.cfg it can read.
void report_library_unreadable(const char* path);
