// The process itself: heap blocks, its set-up, interrupts, threads'
// priority and how many more files it may open.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// A zero-filled block from the process heap. Never null: when memory runs
// out it throws std::bad_alloc, as `new` does, so that the run ends as any
// other failed run (its error message, the old table kept, the pause).
void* alloc_zeroed(std::size_t size);
void free_block(void* block);

// Lowers the priority of the calling thread below the program's other
// threads (Linux: a niceness of 10 for this thread alone; Windows:
// THREAD_PRIORITY_BELOW_NORMAL), for threads that mostly wait for the disk:
// when they have work for the processor, the thread that uses what they
// read goes first. Keeps nothing.
void lower_thread_priority();

// How many more files the process could open now, counted up to `up_to`.
// POSIX: descriptors are duplicated until the system refuses one or
// `up_to` are held, and then closed: what the limit (RLIMIT_NOFILE) leaves
// after the descriptors open, inherited ones too, and what the system has
// left. Windows: the C library's streams (_getmaxstdio) less the three
// standard ones. The C library's table of streams is the process's own and
// holds only those when a program starts; handles a parent passes on are
// not streams, and Windows gives a process millions of handles. Keeps
// nothing.
std::size_t open_files_free(std::size_t up_to);

// What an interrupt of the program does: Ctrl+C, Ctrl+Break or closing the
// console window (Windows), SIGINT, SIGTERM or SIGHUP (POSIX). Without
// anything set, the system's default: the program ends at once.
enum class OnInterrupt {
    end_now,      // the program ends at once, as without anything set
    hold,         // the interrupt waits for the next call
    remove_file,  // `path` is removed (a file not yet in place), then the
                  // program ends
    finish,       // the program goes on (a write that must not be cut
                  // short); it ends at the next call
};
// Sets what an interrupt does from now on. An interrupt that came while
// the last call said hold or finish takes effect now: the program ends
// (removing `path` first with remove_file), unless this call says hold or
// finish again. The program ends as the interrupt ends it: POSIX killed by
// the signal (a shell shows 128 + its number, 130 for Ctrl+C); Windows
// with STATUS_CONTROL_C_EXIT (0xC000013A), as Ctrl+C ends a program.
//
// Between a call other than end_now and the next end_now the program's
// handlers are installed: POSIX for the signals that are not ignored (a
// run under nohup keeps ignoring SIGHUP), restarting interrupted system
// calls; Windows with SetConsoleCtrlHandler. The handlers run on any
// thread (Windows: one of the system's) and only remove a file and end
// the program, or note the interrupt. State: the mode, the file's path
// and an interrupt held, process-wide.
void on_interrupt(OnInterrupt what, const std::string& path = {});

// Holds interrupts for its life, then puts back the default (end_now):
// what they do in between is set with on_interrupt.
struct InterruptGuard {
    InterruptGuard() { on_interrupt(OnInterrupt::hold); }
    ~InterruptGuard() { on_interrupt(OnInterrupt::end_now); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// Sets up the process before the run. POSIX: each of the standard
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens takes its number (and the console's text with
// it); SIGPIPE and SIGXFSZ are ignored, so that writing to a console pipe
// nobody reads or beyond the file size limit fails with an error the
// program handles, instead of ending it. Windows: nothing to do.
// Changes process-wide state: the standard descriptors and the signals'
// dispositions.
void prepare_process();

}  // namespace platform
