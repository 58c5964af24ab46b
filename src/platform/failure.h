// Why a call of the system failed, carried as a value from the call that
// failed to whoever reports it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// What a failure means for the caller.
enum class FailureKind {
    none,                // the call did not fail
    short_of_resources,  // too many files open, too little memory: another
                         // try may succeed once others are closed or freed
    locked,              // Windows: another program holds the file without
                         // sharing it, or locks its bytes; another try may
                         // succeed once it lets go (never on POSIX)
    other,               // anything else: missing, refused, not a file...
};

// The outcome of a call that can fail: its kind, the system's words (POSIX
// strerror, Windows the message of GetLastError, or the program's own such
// as "not a regular file") and the path it was given, if any.
struct Failure {
    FailureKind kind = FailureKind::none;
    std::string words;
    std::string path;

    explicit operator bool() const { return kind != FailureKind::none; }
    bool short_of_resources() const { return kind == FailureKind::short_of_resources; }
    bool locked() const { return kind == FailureKind::locked; }
};

// Sets `*to` (when not null) to `failure`.
inline void tell_failure(Failure* to, Failure failure) {
    if (to != nullptr) *to = std::move(failure);
}

// An error as the system gives it: errno, and on Windows the code of GetLastError (POSIX: 0).
struct SystemError {
    int c_error = 0;
    std::uint32_t system_error = 0;
};

// The Failure the system's `error` makes of a call given `path`: its kind and words as a call
// that failed with it would have them.
Failure failure_of(const SystemError& error, std::string path = {});

// The errors by which each system says it is short of resources (FailureKind::short_of_resources).
std::vector<SystemError> shortage_errors();

}  // namespace platform
