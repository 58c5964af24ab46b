// Reading ahead of the scan. On a cold cache the scan's time is its reads,
// each waited for in turn; the disk answers several at once much faster.
// So worker threads list the folders the scan will enter next and read the
// files it will read next, while the scan, on its own thread, makes every
// decision (which folders to enter, which names to open) and takes their
// results in its own order. What it asks for and has not been started it
// reads itself: it never waits for work that nobody will do.
//
// What is read ahead is bounded (ReadAheadLimits): the files asked for,
// the folders listed ahead, and the bytes of the files held in memory. A
// file that does not fit in the bytes left (or at all) is handed to the
// scan open, just after its header, and the scan walks it from the disk as
// it walks a file it opens itself; such open files are bounded too, and
// so are the threads, by the files the process can still open.
//
// A system short of resources (files, memory) ends the reading ahead: a
// listing or file that a thread could not read for want of them is left
// to the scan, and no thread starts another read; the scan can also stop
// the threads itself (stop), to try on its own with what they held. A
// thread that runs out of memory hands that to the scan with what it read.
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

// A read that takes this long or longer waited for the disk; one the cache
// answers takes a few microseconds.
constexpr std::chrono::microseconds slow_read{100};

// A file the scan reads itself is read whole into memory up to this size,
// and so is each file read ahead while the bytes held stay within it.
constexpr std::size_t scan_reads_whole_at_most = 8 * 1024 * 1024;

struct ReadAheadLimits {
    // Threads that read ahead, at most. 0: nothing is read ahead, the scan
    // reads all itself. They start one at a time as reads turn out to wait
    // for the disk, which answers many at once faster than a few; fewer
    // start where the process can open few more files when the reading
    // ahead begins (each thread and each file handed over holds one, and
    // the scan keeps a few for itself).
    unsigned workers = 32;
    // File bytes held in memory at once, by the files read and the buffers
    // kept for the next ones; a larger file is handed over open.
    std::size_t bytes = scan_reads_whole_at_most;
    // Files asked for and not yet taken by the scan; while reads come from
    // the cache, `files_cached`: the one thread then reads a few ahead of
    // the scan, not a run of buffers' worth.
    std::size_t files = 256;
    std::size_t files_cached = 64;
    // Folders listed ahead of the scan: in each folder it comes to, the
    // first `subfolders` of those it will enter (and one more each time it
    // enters one), and `folders` in all.
    std::size_t subfolders = 32;
    std::size_t folders = 512;
    // Whether the scan reads itself what no thread has started when it
    // comes to it. Tests turn it off, so that every file is read ahead.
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
    // An accepted file just opened and read up to its header, before it is
    // read whole or made a stream (take_for_walk); `stream` is then empty.
    platform::OpenedFile opened;
    // Walked already, on the thread that read it into memory: its airports,
    // newest first from `walked_head`, in `walked_records` (RecordsMadeInto),
    // their number and how the walk ended. The scan copies them in front of
    // its list, in their order.
    bool walked = false;
    std::deque<AirportRecord> walked_records;
    AirportRecord* walked_head = nullptr;
    std::int32_t walked_airports = 0;
    WalkReport walk_report;
    // Opened to read only the header (platform::open_real_file): before
    // its walk reads on from the disk, platform::reading_on.
    bool header_only = false;
    // Its bytes or its stream count against the bounds of reading ahead
    // until ReadAhead::release gives them back.
    bool held_ahead = false;
};

// Opens the file at real path `path` and reads its header, as the scan
// reads a file: unbuffered, the 168 bytes of the header first. An accepted
// file is left open just after its header (Outcome::open_stream). A file
// another program holds locked (a scenery manager, a virus scanner) is
// tried again for about a second with `wait_while_locked`, else left
// locked at once (Outcome::locked). `listed_as_file` and `header_only` as
// platform::open_real_file takes them. Any thread.
void open_scan_file(const std::string& path, FileRead* read, bool wait_while_locked,
                    bool listed_as_file = false, bool header_only = false);

// Takes an accepted file that is only open (FileRead::opened) for its walk:
// read whole into memory (Outcome::in_memory) when it is at most
// scan_reads_whole_at_most bytes, else made a stream for a walk from the
// disk. Throws std::bad_alloc when memory runs out. Any thread.
void take_for_walk(FileRead* read);
// The two ways of take_for_walk: the rest of the file read into `bytes`,
// which hold its length; a stream standing just after the header.
void read_rest_into_memory(FileRead* read);
void stream_for_walk(FileRead* read);

class ReadAhead {
public:
    struct Ticket;

    // Starts no thread unless the scan reads nothing itself
    // (ReadAheadLimits::scan_reads): on a warm cache the scan reads faster
    // alone than with a thread to hand each file over.
    explicit ReadAhead(const ReadAheadLimits& limits);
    // Starts the first thread, for a scan whose reads wait for the disk;
    // more start, up to the limit, while reads wait and all are busy. When
    // a thread cannot be started, no more are tried. Tried once; true when
    // a thread runs.
    bool start();
    // Stops them once their current reads are done.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Threads started so far; none when none could be.
    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // Where a folder comes in the scan: the place of its tree, then the
    // place of each folder on the way to it among the folders its parent
    // enters. Compared as they are, they give the order of the walk.
    using Position = std::vector<std::uint32_t>;

    // Asks for the listing of the folder at real path `path`, which the
    // scan comes to at `position`. Folders are listed in the scan's order.
    Ticket* ask_listing(std::string path, Position position);
    // Asks for the file at real path `path`. Files are read after the
    // folders asked for (a listing opens the way to the reads after it), in
    // the order asked for while reads wait for the disk (see next_ticket).
    Ticket* ask_file(std::string path, bool listed_as_file = false);
    // Drops a listing asked for and no longer wanted.
    void drop(Ticket* ticket);
    // Moves the listings done since the last call into `*done`, in the
    // order they were done; taking them does not wait.
    void take_done_listings(std::vector<Ticket*>* done);

    // What became of taking a ticket.
    enum class Taken {
        taken,          // its listing or file is the scan's
        left_to_scan,   // no thread started it (or none could read it for
                        // want of resources, or, for a file, another
                        // program held it locked): the scan reads it itself
        listings_done,  // not yet done, but listings the scan asked for are:
                        // the scan takes those in and asks again
        out_of_memory,  // the thread that read it ran out of memory
    };
    // Takes the listing or the file, waiting for it while a thread is at it
    // (after what the console holds is written out: platform::flush_console).
    // The wait ends early when other listings are done, so that the scan
    // can ask for what they open the way to while it waits.
    Taken take_listing(Ticket* ticket, platform::FolderContents* contents);
    // What `*read` holds of the file taken before is given back first.
    Taken take_file(Ticket* ticket, FileRead* read);
    // Gives back what a file taken held (its bytes, its open stream).
    void release(FileRead* read);

    // Ends the reading ahead, for a scan that the system refuses what it
    // needs for want of resources: the threads finish the reads under way
    // and start no more, files read ahead and handed over open are closed
    // (the scan opens them again when it comes to them), and what no
    // thread has read is left to the scan. Returns once no thread is
    // reading; what the threads hold is then given back.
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
    // The last read waited for the disk. Written with the lock held; the
    // scan reads it without (reads_wait).
    std::atomic<bool> reads_slow_{false};
    Ticket* scan_waits_for_ = nullptr;
    std::unordered_map<const Ticket*, std::unique_ptr<Ticket>> tickets_;
    std::set<Ticket*, ListingOrder> listings_waiting_;
    std::deque<Ticket*> files_waiting_;
    std::vector<Ticket*> listings_done_;
    // Buffers given out with files read ahead, and buffers kept for the
    // next files: their bytes together stay within limits_.bytes.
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
