// Threads that list folders and read files ahead of the scan, within
// ReadAheadLimits. The scan, on its own thread, decides what to ask for and
// takes the results in its own order; what no thread has started it reads
// itself. Design: ARCHITECTURE.md, "Reading ahead" and "Short of resources".
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "airports/airport_record.h"
#include "facility/facility_reader.h"
#include "platform/files.h"
#include "platform/system.h"

// A read taking at least this long waited for the disk.
constexpr std::chrono::microseconds slow_read{100};

// A file the scan reads itself is read whole into memory up to this size,
// and so is each file read ahead while the bytes held stay within it.
constexpr std::size_t scan_reads_whole_at_most = 8 * 1024 * 1024;

struct ReadAheadLimits {
    // Threads that read ahead, at most; fewer where few files can still be
    // opened. 0: the scan reads all itself.
    unsigned workers = 32;
    // File bytes held in memory at once, by the files read and the buffers
    // kept for the next ones; a larger file is handed over open.
    std::size_t bytes = scan_reads_whole_at_most;
    // Files asked for and not yet taken by the scan; files_cached while
    // reads come from the cache.
    std::size_t files = 256;
    std::size_t files_cached = 64;
    // Folders listed ahead: per folder, the first `subfolders` it will enter
    // (one more as it enters each); `folders` in all.
    std::size_t subfolders = 32;
    std::size_t folders = 512;
    // Whether the scan reads what no thread has started; false (tests):
    // every file is read ahead.
    bool scan_reads = true;
};

// What reading ahead did, for tests.
struct ReadAheadStats {
    unsigned workers = 0;               // threads that started
    unsigned workers_that_read = 0;     // of them, those that read a file or listed a folder
    std::size_t peak_bytes = 0;         // the most bytes held at once in files read ahead
    std::size_t files_in_memory = 0;    // files read whole ahead of the scan
    std::size_t files_handed_over = 0;  // files handed over open, too large for the bytes left
    std::size_t folders_listed = 0;     // folders listed ahead of the scan
    // The system ran short of resources: reading ahead stopped
    bool stopped_short = false;
    // Files handed over open, closed at stop for the scan to open again
    std::size_t files_reopened = 0;
    // Files another program held locked, left to the scan to wait for
    std::size_t files_locked = 0;
};

// What became of a file the scan asked for.
struct FileRead {
    enum class Outcome {
        not_opened,          // the system would not open it: `error` says why
        header_rejected,     // `header` holds the first `header_bytes` bytes
        in_memory,           // accepted: all `length` bytes are in `bytes`
        open_stream,         // accepted: `stream` stands just after `header`
        short_of_resources,  // not opened for want of resources (files,
                             // memory): `error` says which; another try may
                             // succeed
        locked,              // another program holds it locked (Failure::locked): `error` says so
    };
    Outcome outcome = Outcome::not_opened;
    std::string error;
    std::array<unsigned char, facility_header_size> header{};
    std::size_t header_bytes = 0;
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t length = 0;  // of the file as opened; in memory, of `bytes`
    std::size_t capacity = 0;  // of `bytes`
    platform::FileGuard stream;
    // An accepted file open past its header, awaiting take_for_walk;
    // `stream` is then empty.
    platform::OpenedFile opened;
    // Walked already by the thread that read it: its airports, newest first
    // from walked_head, in walked_records; the scan puts them before its list.
    // A thread walks only while reads come from the cache. The store is
    // made only then: a deque takes memory as it is made and as it moves.
    bool walked = false;
    std::unique_ptr<std::deque<AirportRecord>> walked_records;
    AirportRecord* walked_head = nullptr;
    std::int32_t walked_airports = 0;
    WalkReport walk_report;
    // Opened for its header only; call platform::reading_on before walking on.
    bool header_only = false;
    // Its bytes or stream count against the limits until ReadAhead::release.
    bool held_ahead = false;
};

// Opens the file at real path `path` and reads its header, unbuffered; an
// accepted file is left open just after it. A locked file is retried for
// about a second if wait_while_locked, else reported locked at once.
// listed_as_file, header_only: as platform::open_real_file. Opened through `os`. Any thread.
void open_scan_file(platform::System& os, const std::string& path, FileRead* read,
                    bool wait_while_locked, bool listed_as_file = false, bool header_only = false);

// Readies an accepted, open file (FileRead::opened) for its walk: in memory
// if at most scan_reads_whole_at_most bytes, else a stream. Any thread.
// Throws std::bad_alloc when memory runs out.
void take_for_walk(FileRead* read);
// The two ways of take_for_walk: the whole file in `bytes`; a stream past the header.
void read_rest_into_memory(FileRead* read);
void stream_for_walk(FileRead* read);

class ReadAhead {
public:
    struct Ticket;

    // Starts no thread unless limits.scan_reads is false. Lists and opens through `os`.
    ReadAhead(platform::System& os, const ReadAheadLimits& limits);
    // Starts the first thread; more follow while reads wait and all are busy.
    // Call once, when the scan's reads wait for the disk. Returns whether a
    // thread runs.
    bool start();
    // Joins the threads once their current reads are done.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Threads started so far; none when none could be.
    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // A folder's place in the walk: its tree's place, then each folder's
    // place among its parent's on the way; compares in walk order.
    using Position = std::vector<std::uint32_t>;

    // Asks for the listing of the folder at real path `path`, at `position`.
    Ticket* ask_listing(std::string path, Position position);
    // Asks for the file at real path `path`; read after the listings asked for.
    Ticket* ask_file(std::string path, bool listed_as_file = false);
    // Drops a listing asked for and no longer wanted.
    void drop(Ticket* ticket);
    // Moves the listings done since the last call into *done, in order. Does not wait.
    void take_done_listings(std::vector<Ticket*>* done);

    // What became of taking a ticket.
    enum class Taken {
        taken,          // its listing or file is the scan's
        left_to_scan,   // not read (not started, short of resources, locked): scan reads it
        listings_done,  // not yet done, other listings are: take them, then ask again
        out_of_memory,  // the thread that read it ran out of memory
    };
    // Takes the listing, waiting while a thread is at it (flushing the
    // console first); returns listings_done early when other listings are
    // done as it comes to wait, or while it waits once the threads have
    // nothing else to take.
    Taken take_listing(Ticket* ticket, platform::FolderContents* contents);
    // Takes the file as take_listing does; first gives back what *read holds.
    Taken take_file(Ticket* ticket, FileRead* read);
    // Gives back what a file taken held (its bytes, its open stream).
    void release(FileRead* read);

    // Ends the reading ahead (the system is short of resources): closes
    // files handed over open and leaves all unread to the scan. Returns once
    // no thread reads and what they held is given back.
    void stop();

    // Whether reads wait for the disk, as the last one did.
    bool reads_wait() const { return reads_slow_.load(std::memory_order_relaxed); }

    ReadAheadStats stats();

private:
    Ticket* ask(std::unique_ptr<Ticket> ticket);
    void work();
    void start_threads(std::size_t count);
    std::size_t threads_wanted() const;
    bool wait_for(Ticket* ticket, std::unique_lock<std::mutex>& hold);
    static Taken outcome_of(const Ticket* ticket);
    void give_back(FileRead* read);
    bool more_work_than_threads() const;
    Ticket* next_ticket();
    void read_file(Ticket* ticket);
    bool buffer_for(std::uint64_t length, FileRead* read);
    void forget(Ticket* ticket);

    struct ListingOrder {
        bool operator()(const Ticket* a, const Ticket* b) const;
    };

    platform::System& os_;
    ReadAheadLimits limits_;
    std::size_t streams_allowed_ = 0;
    std::mutex lock_;
    std::condition_variable work_to_do_;
    std::condition_variable work_done_;
    bool stopping_ = false;
    // No thread starts another read: the system ran short of resources.
    bool stopped_ = false;
    std::size_t reading_ = 0;  // threads at a ticket
    std::size_t threads_allowed_ = 0;
    bool start_tried_ = false;
    std::size_t started_ = 0;  // threads started
    std::size_t awake_ = 0;    // threads started and not waiting for work
    // The last read waited for the disk. Written under lock_, read without.
    std::atomic<bool> reads_slow_{false};
    Ticket* scan_waits_for_ = nullptr;
    std::unordered_map<const Ticket*, std::unique_ptr<Ticket>> tickets_;
    std::set<Ticket*, ListingOrder> listings_waiting_;
    std::deque<Ticket*> files_waiting_;
    std::vector<Ticket*> listings_done_;
    // Buffers given out and kept for the next files; within limits_.bytes together.
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
    };
    std::vector<Buffer> spare_;
    std::size_t bytes_held_ = 0;
    std::size_t bytes_spare_ = 0;
    std::size_t streams_held_ = 0;
    ReadAheadStats stats_;
    std::vector<std::thread> threads_;
};
