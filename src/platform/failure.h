// Why a call of the system failed.
#pragma once

#include <string>

namespace platform {

// The system's words for why the last call of this thread that failed
// (open_file, open_listing, open_real_file) failed, for reports such as
// fieldroll-inspect's: POSIX strerror(errno), Windows the message of
// GetLastError(). Call it right after the failure. Keeps nothing; any
// thread may call it.
std::string last_error_text();

// Whether the last call of this thread that failed (list_folder,
// open_real_file) did so because the process or the system was
// short of resources: as many files open as allowed, or too little memory
// for the call (POSIX EMFILE, ENFILE, ENOMEM; Windows the C library's
// EMFILE, ENFILE, ENOMEM and ERROR_TOO_MANY_OPEN_FILES,
// ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY, ERROR_NO_SYSTEM_RESOURCES).
// Another try may succeed once others are closed or freed; the name is
// not known to be missing or unreadable.
bool last_error_short_of_resources();

// Whether the last call of this thread that failed (open_real_file, or a
// read of the stream it gave) did so because another program holds the
// file open without sharing it, or holds a lock on its bytes (Windows
// ERROR_SHARING_VIOLATION or ERROR_LOCK_VIOLATION: a scenery manager, a
// virus scanner): another try may succeed once it lets go. POSIX: false,
// files are never locked so.
bool last_error_locked();

}  // namespace platform
