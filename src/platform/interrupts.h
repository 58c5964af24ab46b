// What an interrupt does, the same on both systems: the state on_interrupt
// sets (this_process.h) and the step the system's handlers take. The system's
// half (installing the handlers, removing a file, ending the program) is
// in platform_posix.cpp and platform_win32.cpp.
#pragma once

namespace platform::interrupts {

// The handlers' step, on whatever thread the system runs them: notes the
// interrupt `code` (not 0: the POSIX signal's number, or the Windows
// console event plus one) and, unless the mode is hold or finish, removes
// the file of remove_file and ends the program. Async-signal-safe.
void arrived(int code);

// Whether an interrupt came and waits, the mode being hold or finish.
bool held();

// The system's half. install_handlers and restore_handlers are called by
// on_interrupt alone, in pairs; remove_now and end_now may be called from
// a handler (POSIX: async-signal-safe).
void install_handlers();
void restore_handlers();
void remove_now(const char* path);
[[noreturn]] void end_now(int code);

#ifdef _WIN32
// The console control handler, as the system calls it on a thread of its
// own for a console event (CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT):
// false for any other event, which it leaves to the next handler; for these
// it returns only when the program goes on without ending.
bool take_console_event(unsigned long event);
#endif

}  // namespace platform::interrupts
