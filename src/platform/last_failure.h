// The failure of the system call just made, as the platform files take it
// into a Failure (failure.h). For src/platform/ only: the rest of the
// program gets failures as values from the calls that failed.
#pragma once

#include <string>

#include "platform/failure.h"

namespace platform {

// The failure of this thread's last failed call, taken right after it:
// POSIX errno, Windows GetLastError (and errno, for the C library's own).
// Short of resources: POSIX EMFILE, ENFILE, ENOMEM; Windows those and
// ERROR_TOO_MANY_OPEN_FILES, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY,
// ERROR_NO_SYSTEM_RESOURCES. Locked: Windows ERROR_SHARING_VIOLATION or
// ERROR_LOCK_VIOLATION. A POSIX ENXIO reads "not a regular file".
Failure last_failure(std::string path = {});

// The system's words for this thread's last failed call.
std::string last_error_text();

}  // namespace platform
