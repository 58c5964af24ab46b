// The operating system as a run reads and writes through it: listings, the names a path is
// matched against, opens, heap blocks and the table's replacement. The program is handed a
// System (real_system() in the programs' main) and reaches these calls only through it; tests
// hand it one that counts, delays, fails or watches the calls it is told to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"

namespace platform {

// What a listing gives.
enum class Listing {
    entries,          // the entries, with the types the file system lists them with
    entries_untyped,  // the entries, each looked at as where the file system lists no type
                      // (POSIX DT_UNKNOWN: some network and FUSE file systems); Windows: as
                      // `entries`
    folder_only,      // whether the folder can be listed, and its identity
};

// A folder's names as the POSIX name matching reads them, and the folder's time of change
// before they were read (seconds, nanoseconds), which `change_tells` says can tell a later
// change.
struct NamesRead {
    std::vector<std::string> names;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
    bool change_tells = false;
};

class System {
public:
    virtual ~System() = default;

    // `folder` listed as `listing` says (see FolderContents); its entries in the order NTFS
    // lists a folder. `folder` is a real path (real_path). POSIX: the thread keeps the folder
    // open until its next listing, and open_file reaches an entry of it by its name alone
    // (one name looked up, not every folder on the way); it gives the folder up where files
    // run short.
    virtual void list_folder(const std::string& folder, FolderContents* contents,
                             Listing listing) = 0;

    // POSIX: the names of `real_folder`, read to match a name given in another case; false
    // with `*failure` set when it cannot be read. Windows: never called.
    virtual bool read_names(const std::string& real_folder, NamesRead* read, Failure* failure) = 0;

    // `path` (a real path) opened to be read; see OpenedFile. `length`, when not null, takes
    // the file's length and the open refuses what is not a regular file. `listed_as_file`:
    // the listing gave it as a regular file. `header_only`: only its first bytes will be read.
    virtual OpenedFile open_file(const std::string& path, std::uint64_t* length,
                                 bool listed_as_file, bool header_only) = 0;

    // `file`'s data flushed from the C library and the system to the disk; false when either
    // fails. A file that is not on a disk (a pipe, a device) needs no flush: true.
    virtual bool flush_to_disk(std::FILE* file) = 0;

    // The file `from` renamed to `to`, over the file there (Windows: moved through to the
    // disk, waiting a while for another program to let go of `to`); false when it fails,
    // both files as they were.
    virtual bool move_over(const std::string& from, const std::string& to) = 0;

    // POSIX: `folder` flushed to the disk, so that a rename in it lasts a power cut; false
    // when it cannot be. Windows: never called (the move is written through).
    virtual bool flush_folder(const std::string& folder) = 0;

    // POSIX: `path`, which must not exist, created and opened for writing with the
    // permissions `mode`; its descriptor, or -1 with errno set. Windows: never called.
    virtual int create_new_file(const std::string& path, unsigned int mode) = 0;

    // A zero-filled block from the process heap; never null: throws std::bad_alloc when
    // memory runs out. free_block (this_process.h) frees it, whichever System gave it.
    virtual void* alloc_zeroed(std::size_t size) = 0;
};

// The operating system itself. Process-wide, made on the first call; safe from any thread.
System& real_system();

}  // namespace platform
