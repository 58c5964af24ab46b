// The console: the program's arguments, its text, colour, and the wait
// for ENTER.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when `stream` is a terminal (Windows: a console). Keeps nothing.
bool is_terminal(std::FILE* stream);

// True when text to `stream` may carry colour (SGR sequences): a terminal, NO_COLOR unset or
// empty. Windows: turns on the console's virtual terminal processing (false when it cannot);
// end_terminal_colour turns it back off. POSIX keeps nothing.
bool start_terminal_colour(std::FILE* stream);
void end_terminal_colour(std::FILE* stream);

// The program's arguments as UTF-8: POSIX `argv` as it is; Windows the wide command line
// converted, whatever the code page. Keeps nothing.
std::vector<std::string> program_arguments(int argc, char** argv);

// Writes the UTF-8 `text` to `stream`; false when the write failed. Keeps nothing.
// Windows console: flushes the stream, then writes UTF-16 (invalid bytes show as U+FFFD);
// the code page is never changed. Elsewhere the bytes as they are.
bool print_text(std::FILE* stream, std::string_view text);

// True where a console window started by a double click closes when the program ends
// (Windows); false on POSIX.
extern const bool console_closes_at_end;

// Writes `text` to the program's console ("CONOUT$"; POSIX "/dev/tty") when standard
// output is not a console; does nothing when it is, or there is none. Standard output is not
// touched. Keeps nothing.
void echo_to_console(const char* text);

// Standard output in batches, the same on both systems; only the thread that prints calls
// these. State: the time of the last write-out.
// buffer_console: makes standard output fully buffered; call before anything is printed.
// console_written: call after printing; writes the batch out when 100 ms have passed since
// the last write-out.
// flush_console: writes the batch out now; call before any wait and at the end.
void buffer_console();
void console_written();
void flush_console();

// True for "/np" or "--no-pause", in any case: end without waiting for ENTER. Keeps nothing.
bool is_no_pause(const char* argument);

// Shows "Press ENTER key to finish..." on `prompt_stream` (standard output: also on the
// console, through echo_to_console), then reads and discards one line of standard input, of
// any length; end of input ends the wait too. The same on both systems.
void wait_for_enter(std::FILE* prompt_stream);

}  // namespace platform
