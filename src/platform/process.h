// Starting another program and waiting for it. Used by the tests and tools
// that run fieldroll as a user would; fieldroll itself starts nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Paths, arguments and environment values are UTF-8.
struct ProgramRun {
    std::string program;
    std::vector<std::string> arguments;
    std::string working_directory;
    // Standard input is read from this file; empty means no input at all.
    std::string input_path;
    // Standard output and standard error are written to these files
    // (empty: discarded).
    std::string output_path;
    std::string error_path;
    // Variables set (or, with an empty value, removed) for the program.
    std::vector<std::pair<std::string, std::string>> environment;
    // Variables set to the empty string for the program, which differs from
    // unset for some (NO_COLOR). POSIX only.
    std::vector<std::string> set_empty;
    // POSIX only: standard output left closed, as `>&-` leaves it; or a
    // pipe whose reader has gone, as `| head -c 10` leaves it once head has
    // its bytes. Either one takes the place of output_path.
    bool output_closed = false;
    bool output_unread = false;
    // Largest file the program may write, in bytes (0: no limit), as a
    // shell's `ulimit -f` sets it: SIGXFSZ keeps its default action (the
    // program's own start-up decides what a write beyond it does). POSIX only.
    std::uint64_t file_size_limit = 0;
    // Most files and folders the program may hold open at once, standard
    // input and output included (0: no limit). An open beyond it fails.
    // POSIX only.
    std::uint64_t open_files_limit = 0;
    // Most address space the program may take, in bytes (0: no limit), as
    // `prlimit --as` sets it: beyond it, its blocks cannot be had. POSIX only.
    std::uint64_t address_space_limit = 0;
    // POSIX only: the program starts with this many descriptors open beyond
    // the standard ones (on /dev/null), as when a parent leaves its own open
    // and they pass on to it; they count against open_files_limit. This
    // process's descriptors are not passed on then, so that the count is
    // exact.
    std::size_t descriptors_inherited = 0;
    // Most processes and threads the program's user may have at once,
    // counting the program itself (0: no limit); a thread beyond it does
    // not start. POSIX only, and only with `unprivileged`: root is not
    // bound by it.
    std::uint64_t processes_limit = 0;
    // POSIX only: when this process runs as root, the program runs as the
    // unprivileged user "nobody" (without supplementary groups), so that
    // permissions bind it as they bind a user. The files it needs must be
    // reachable by that user.
    bool unprivileged = false;
    // When set, the program runs with a terminal of its own, as when it is
    // started from a console window (POSIX: a pseudo-terminal that is its
    // controlling terminal; Windows: a pseudo console), and what appears on
    // that terminal is written to this file (on Windows with the console's
    // control sequences). Without it the program has no terminal at all.
    std::string terminal_path;
    // Standard output goes to that terminal instead of output_path. POSIX
    // only: Wine leaves a program without the standard output it is not
    // given, rather than giving it the pseudo console; such a run fails.
    bool output_on_terminal = false;
    // POSIX only: when set, the input is given as a user answers a prompt:
    // only once standard output (a pipe, copied to output_path) has shown
    // this text. If it has not within `answer_waited`, or the program ends
    // first, standard input is closed. ProgramUsage::answered tells which.
    std::string answer_when_shown;
    std::chrono::milliseconds answer_waited = std::chrono::seconds(30);
    // When not zero: a program still running this long after it started is
    // ended (POSIX SIGKILL, Windows TerminateProcess) and ProgramUsage::overdue
    // set, so that a test of a program that hangs fails in seconds. Not with
    // a terminal, `answer_when_shown` or `when`.
    std::chrono::milliseconds deadline{0};
    // POSIX only: something done to the program while it runs. `when` is
    // asked every few milliseconds until it is true, or the program has
    // ended, or 30 seconds have passed; meanwhile standard output is a pipe
    // of one page that is not read (copied to output_path later), so that
    // the program waits to print once it has printed more than that. Then
    // the program is sent `signal` (when not 0), `then` runs (when set),
    // and the output is read to its end.
    std::function<bool()> when;
    int signal = 0;
    std::function<void()> then;
};

// What a run cost: wall time and the largest resident memory it reached.
struct ProgramUsage {
    double seconds = 0;
    double cpu_seconds = 0;  // processor time, user and system, of the program itself
    std::uint64_t peak_bytes = 0;
    bool answered = false;  // see ProgramRun::answer_when_shown
    int signal = 0;         // POSIX: the signal that ended it, if one did
    bool overdue = false;   // see ProgramRun::deadline
};

// Runs the program to its end. Returns its exit status, or -1 when it could
// not be started or did not end normally (ProgramUsage::signal tells the
// signal that ended it). Fills `usage` when given.
int run_program(const ProgramRun& run, ProgramUsage* usage = nullptr);

// Sets (or, with empty text, removes) a variable of this process's
// environment.
void set_environment(const char* name, const char* value);
// The value of a variable of this process's environment; empty when unset.
std::string environment_value(const char* name);

// The owner and group of the file `path`, and setting them (as root).
// POSIX only: on Windows these return false.
bool file_owner(const std::string& path, std::uint32_t* user, std::uint32_t* group);
bool set_file_owner(const std::string& path, std::uint32_t user, std::uint32_t group);
// The same for a symbolic link itself, not what it leads to (lchown).
bool set_link_owner(const std::string& path, std::uint32_t user, std::uint32_t group);

// The extended attribute `name` of the file `path` (POSIX getxattr and
// setxattr; an access control list is "system.posix_acl_access"). False
// when it has none, or it cannot be read or set, and on Windows.
bool file_attribute(const std::string& path, const char* name, std::string* value);
bool set_file_attribute(const std::string& path, const char* name, const std::string& value);

// This process's id, as the system numbers processes.
std::uint64_t this_process_id();

// Whether this process runs elevated, read from its token (TokenElevation)
// here rather than by the program's own code, for tests that check what
// the program reads. False when the token cannot be read, and on POSIX.
bool this_process_elevated();

// Interrupts this process as Ctrl+C does, and returns once the program's
// handler has taken the interrupt, if it goes on at all. POSIX:
// raise(SIGINT). Windows: the program's console control handler runs for
// CTRL_C_EVENT on a thread of its own, as the system runs it (without
// asking the system, which under Wine reaches no handler without a
// console).
void interrupt_this_process();
// The two views of the machine registry on 64-bit Windows: the one 64-bit
// programs see, and the one of 32-bit programs (KEY_WOW64_32KEY,
// "SOFTWARE\Wow6432Node\...").
enum class RegistryView { bits64, bits32 };
// The types of value the tests store: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ,
// REG_BINARY.
enum class RegistryType { text, expandable_text, text_list, binary };

// Stores `size` bytes as the value `value` of `key` under
// HKEY_LOCAL_MACHINE in `view`, creating the key. The text types are given
// in UTF-8 and stored in UTF-16, every one of the `size` bytes converted
// (terminators as given); binary values are stored as they are and need
// not end with a terminator. On POSIX there is no registry to write and
// these return false.
bool write_machine_registry_value(const char* key, const char* value, const void* data,
                                  std::size_t size, RegistryType type = RegistryType::text,
                                  RegistryView view = RegistryView::bits64);
bool delete_machine_registry_key(const char* key, RegistryView view = RegistryView::bits64);

// Holding a file as another program may, for tests of files held locked:
// Windows opens it without sharing it (share mode 0), as a scenery manager
// or a virus scanner may, until release_file. Null where files cannot be
// held so (POSIX) or it does not open.
struct HeldFile;
HeldFile* hold_file(const std::string& path);
void release_file(HeldFile* held);

// Makes a FIFO (named pipe) at the real path `path`, for tests of special
// files. On Windows, whose folders hold none, it returns false.
bool make_fifo(const char* path);
// Makes a character device at `path` that works as /dev/null does (as
// root only). False where it cannot be made, and on Windows.
bool make_device(const char* path);

// Mounts a file system in memory (tmpfs) of `bytes` bytes that holds at
// most `entries` files and folders, its root among them, on the folder at
// real path `path`, for tests of a full disk; unmount_file_system takes it
// away again. Linux as root only: false where it cannot be mounted, and
// on Windows.
bool mount_small_file_system(const std::string& path, std::uint64_t bytes, std::uint64_t entries);
void unmount_file_system(const std::string& path);

// Files held open so that this process can open only a few more, for
// tests of a program short of them. POSIX: the soft limit on descriptors
// is lowered to 64 and filled with /dev/null but for `free`; releasing
// them puts the limit back. Null on Windows, where the program counts the
// files it may open by the C library's limit alone (open_files_free).
struct HeldFiles;
HeldFiles* hold_files_leaving(std::size_t free);
void release_held_files(HeldFiles* held);

// Has the system forget what it holds in memory of the files at real paths
// `paths` (written out first), so that the next reads of them wait for the
// disk, as on a cold cache, without touching any other file. POSIX only;
// on Windows it returns false.
bool drop_cached_pages(const std::vector<std::string>& paths);

// Counting the files opened in some folders, for tests of which files a
// run opens: Linux (inotify); elsewhere nothing can be counted.
struct OpenCount;
// Starts counting the opens of the files in each of `folders` (real paths;
// files directly in them, not in their subfolders, and not the folders
// themselves), by anyone. Null where opens cannot be counted.
OpenCount* count_file_opens(const std::vector<std::string>& folders);
// The files opened since (folder, "/", name) and how many times each, as
// far as the system kept count (it keeps thousands); stops counting.
std::map<std::string, int> file_opens_counted(OpenCount* count);

}  // namespace platform
