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

// Whether text written to `stream` may carry colour (the terminal's SGR
// control sequences): it is a terminal, and NO_COLOR is unset or empty.
// Windows: the console's virtual terminal processing is turned on for it
// where it was off (false when the console cannot take it);
// end_terminal_colour turns it back off then. POSIX keeps nothing.
bool start_terminal_colour(std::FILE* stream);
void end_terminal_colour(std::FILE* stream);

// The program's arguments as UTF-8 text: POSIX `argv` as it is; Windows the
// process's wide command line converted, so that names in any language
// arrive whole whatever the system's code page. Keeps nothing.
std::vector<std::string> program_arguments(int argc, char** argv);

// Writes the UTF-8 `text` to `stream`. Windows: when the stream is a
// console, what it holds is written out and the text goes to the console
// as UTF-16 (WriteConsoleW), so that every letter shows whatever the
// console's code page, which is never changed (an interrupted program
// cannot leave it changed); bytes that are not UTF-8 show as U+FFFD.
// Otherwise, and on POSIX (terminals take UTF-8), the bytes as they are.
// False when the write failed. Keeps nothing.
bool print_text(std::FILE* stream, std::string_view text);

// Whether the console window of a program started by a double click closes
// as soon as it ends (Windows), so that a program meant to be read waits
// for ENTER first; false on POSIX, where programs run in a terminal.
extern const bool console_closes_at_end;

// Shows `text` on the console the user is looking at when standard output
// goes elsewhere: when standard output is not a console (a file, a pipe)
// and the program has one, `text` is written there as well. Windows: the
// console the process is attached to ("CONOUT$"); POSIX: the controlling
// terminal ("/dev/tty"). Does nothing when standard output is the console,
// or there is none. Standard output is not touched. Keeps nothing.
void echo_to_console(const char* text);

// Standard output written in batches (console.cpp, the same on both
// systems). Written a line at a time, or on a Windows console a character
// at a time, a run's thousands of progress lines cost more than its work;
// in batches the bytes and their order are the same.
// - buffer_console makes standard output fully buffered; call it before
//   anything is printed.
// - console_written, called after the program printed something, writes
//   the batch out once 100 ms have passed since the last time, so that the
//   counters still move on the screen while the work goes on.
// - flush_console writes the batch out now: before any wait (for the user,
//   for another thread, for the disk) and at the end.
// State: the time of the last write-out, for the one thread that prints.
void buffer_console();
void console_written();
void flush_console();

// True for "/np" or "--no-pause" in any case: the option that ends a run
// without waiting for ENTER (console.cpp). Keeps nothing.
bool is_no_pause(const char* argument);

// Waits for the user to press ENTER, after showing the prompt
// "Press ENTER key to finish..." on `prompt_stream`: the line typed, of
// any length, is read from standard input and discarded. End of input ends
// the wait too. With the prompt on standard output sent to a file
// ("fieldroll > log.txt"), it is shown on the console as well
// (echo_to_console), so that the user knows what the program waits for.
// The same on both systems (console.cpp).
void wait_for_enter(std::FILE* prompt_stream);

}  // namespace platform
