// The process itself: heap blocks, its set-up, interrupts, threads'
// priority and how many more files it may open.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Frees a block System::alloc_zeroed gave; null: nothing.
void free_block(void* block);

// Lowers the calling thread's priority below the program's other threads (Linux: niceness
// 10 for this thread; Windows: THREAD_PRIORITY_BELOW_NORMAL). Keeps nothing.
void lower_thread_priority();

// How many more files the process could open now, at most `up_to`.
// POSIX: counted by duplicating descriptors, then closing them; Windows: _getmaxstdio less
// the three standard streams. Keeps nothing.
std::size_t open_files_free(std::size_t up_to);

// What an interrupt does: Windows Ctrl+C, Ctrl+Break or closing the console; POSIX SIGINT,
// SIGTERM or SIGHUP.
enum class OnInterrupt {
    end_now,      // the program ends at once, as without anything set
    hold,         // the interrupt waits for the next call
    remove_file,  // `path` is removed (a file not yet in place), then the
                  // program ends
    finish,       // the program goes on (a write that must not be cut
                  // short); it ends at the next call
};
// Sets what an interrupt does from now on (`path`: the file remove_file removes).
// An interrupt that came under hold or finish ends the program now (after removing `path`
// when `what` is remove_file), unless `what` is hold or finish again. The program ends as the
// interrupt ends it: POSIX killed by the signal; Windows with STATUS_CONTROL_C_EXIT. Signals
// ignored at start stay ignored (nohup). State, process-wide: the mode, the path and an interrupt
// held; handlers installed from a call other than end_now to the next end_now, running on any
// thread.
void on_interrupt(OnInterrupt what, const std::string& path = {});

// Holds interrupts for its life, then sets end_now; on_interrupt sets what they do meanwhile.
struct InterruptGuard {
    InterruptGuard() { on_interrupt(OnInterrupt::hold); }
    ~InterruptGuard() { on_interrupt(OnInterrupt::end_now); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// Sets up the process, process-wide; call first, before any file is opened.
// POSIX: opens each closed standard descriptor (0, 1, 2) on /dev/null and ignores SIGPIPE
// and SIGXFSZ: writing to a pipe nobody reads, or past the file size limit, then fails
// with an error instead of ending the program. Windows: nothing.
void prepare_process();

}  // namespace platform
