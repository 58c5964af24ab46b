// The display of an error found at a position in a line of a source file,
// with the catalogue of messages 12 to 55.
#pragma once

#include <cstdint>

// Names the file, shows `line_text` cut into pieces at commas when it is
// long, draws a marker under the `error_width` characters that start at
// `error_position`, labels it, and prints the catalogue message of `code`.
// A position outside the text is taken as the end of the text.
void show_error_location(const char* file_name, std::int32_t line_number, const char* line_text,
                         const char* error_position, std::uint32_t error_width, std::int32_t code);
