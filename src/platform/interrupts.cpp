// What an interrupt does while the program writes its table, on both
// systems: on_interrupt sets the mode from the program's thread, and the
// handlers take each interrupt by that mode on whatever thread the system
// runs them. Everything the handlers touch is a lock-free atomic, so that
// a POSIX signal handler may read it.
//
// An interrupt and a change of mode may cross: the handler notes the
// interrupt before it reads the mode, and on_interrupt sets the mode
// before it reads the interrupt, so at least one of them sees the other
// and acts (both may: removing a file twice and ending the program twice
// do no harm).
#include "platform/interrupts.h"

#include <atomic>
#include <string>

#include "platform/this_process.h"

namespace platform {
namespace {

static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free);

std::atomic<int> mode{static_cast<int>(OnInterrupt::end_now)};
std::atomic<int> held_code{0};
std::atomic<const char*> file_to_remove{nullptr};
// The text file_to_remove points into; changed only while the mode is not
// remove_file, so that no handler reads it meanwhile.
std::string file_storage;
// Whether the handlers are installed: on_interrupt's thread alone.
bool installed = false;

bool holds(int what) {
    return what == static_cast<int>(OnInterrupt::hold) ||
           what == static_cast<int>(OnInterrupt::finish);
}

[[noreturn]] void take(int code, int what) {
    if (what == static_cast<int>(OnInterrupt::remove_file)) {
        if (const char* path = file_to_remove.load()) interrupts::remove_now(path);
    }
    interrupts::end_now(code);
}

}  // namespace

void interrupts::arrived(int code) {
    held_code.store(code);
    const int what = mode.load();
    if (!holds(what)) take(code, what);
}

bool interrupts::held() { return held_code.load() != 0 && holds(mode.load()); }

void on_interrupt(OnInterrupt what, const std::string& path) {
    const int next = static_cast<int>(what);
    if (what != OnInterrupt::end_now && !installed) {
        interrupts::install_handlers();
        installed = true;
    }
    if (what == OnInterrupt::remove_file) {
        mode.store(static_cast<int>(OnInterrupt::hold));
        file_to_remove.store(nullptr);
        file_storage = path;
        file_to_remove.store(file_storage.c_str());
    }
    mode.store(next);
    if (const int code = held_code.load(); code != 0 && !holds(next)) take(code, next);
    if (what == OnInterrupt::end_now && installed) {
        interrupts::restore_handlers();
        installed = false;
    }
}

}  // namespace platform
