#include "discovery/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/this_process.h"

struct ReadAhead::Ticket {
    enum class Kind { listing, file };
    enum class State { waiting, reading, done };
    Kind kind = Kind::listing;
    State state = State::waiting;
    bool dropped = false;         // while a thread reads it: forgotten when it is done
    bool out_of_memory = false;   // the thread reading it ran out of memory
    bool listed_as_file = false;  // see platform::ListedEntry
    std::string path;
    Position position;
    platform::FolderContents contents;
    FileRead file;
};

namespace {

// A thread holds two handles while it opens a file (on POSIX the entry is
// looked at before it is opened for reading) and one while it reads it,
// a file it hands over open holds one until the scan takes it, and on
// POSIX the folder it listed last stays open: four handles a thread at
// most. The scan keeps some for its own: the file it walks, two for the
// next one it opens (or one for a folder it lists), the folder it listed
// last, and one to spare.
constexpr std::size_t handles_per_worker = 4;
constexpr std::size_t handles_for_the_scan = 5;
// How many threads read at once follows how long reads take (slow_read).
// While reads wait for the disk every thread reads, the disk answering many
// reads at once much faster than one at a time. Once the cache answers
// them, one thread reads, on the second core, while the scan uses the
// first; more would only take turns with the scan, and every sleep and
// wake costs more than the read itself.
//
// A sleeping thread is woken for every listing waiting and every few files
// waiting beyond what the threads awake have to do, so that a thread reads
// several files in one go; while the cache answers, when a few listings or
// files wait and no thread is awake.
constexpr std::size_t files_per_thread = 4;
// Buffers for files come in steps of this size, so that the buffer of one
// file serves the next of about its size: fewer allocations, and no fresh
// pages to fault in for every file.
constexpr std::size_t buffer_step = 4 * 1024;

// Takes `lock`, trying it a few times before sleeping on it: it is held for
// a few hundred nanoseconds at a time, far less than a sleep and a wake.
constexpr int lock_tries = 64;
std::unique_lock<std::mutex> acquire(std::mutex& lock) {
    for (int i = 0; i < lock_tries; ++i) {
        if (lock.try_lock()) return std::unique_lock<std::mutex>(lock, std::adopt_lock);
    }
    return std::unique_lock<std::mutex>(lock);
}

}  // namespace

namespace {

// How long a file that another program holds locked is waited for, as the
// table's replacement waits, and the pause between tries.
constexpr std::chrono::milliseconds locked_waited{1000};
constexpr std::chrono::milliseconds locked_pause{50};

// One try of open_scan_file.
void try_scan_file(platform::System& os, const std::string& path, FileRead* read,
                   bool listed_as_file, bool header_only) {
    // A name listed as a plain file is looked at only once its header is
    // accepted: most are not.
    read->opened =
        os.open_file(path, listed_as_file ? nullptr : &read->length, listed_as_file, header_only);
    read->header_only = header_only;
    if (!read->opened) {
        const platform::Failure& failure = read->opened.failure();
        read->outcome = failure.short_of_resources() ? FileRead::Outcome::short_of_resources
                        : failure.locked()           ? FileRead::Outcome::locked
                                                     : FileRead::Outcome::not_opened;
        read->error = failure.words;
        return;
    }
    read->header_bytes = read->opened.read(read->header.data(), read->header.size());
    // Bytes another program has locked cannot be read: the file is not
    // one cut short.
    if (read->header_bytes < read->header.size() && read->opened.failure().locked()) {
        read->outcome = FileRead::Outcome::locked;
        read->error = read->opened.failure().words;
        read->opened.close();
        return;
    }
    if (read->header_bytes < read->header.size() ||
        facility_header_accepted(read->header.data()) == 0) {
        read->outcome = FileRead::Outcome::header_rejected;
        read->opened.close();
        return;
    }
    if (listed_as_file && !read->opened.regular_file_length(&read->length)) {
        read->outcome = FileRead::Outcome::not_opened;
        read->error = read->opened.failure().words;
        read->opened.close();
        return;
    }
    read->outcome = FileRead::Outcome::open_stream;
}

}  // namespace

void read_rest_into_memory(FileRead* read) {
    std::memcpy(read->bytes.get(), read->header.data(), read->header_bytes);
    read->length = read->header_bytes +
                   read->opened.read(read->bytes.get() + read->header_bytes,
                                     static_cast<std::size_t>(read->length) - read->header_bytes);
    read->outcome = FileRead::Outcome::in_memory;
    read->opened.close();
}

void stream_for_walk(FileRead* read) {
    read->stream.reset(read->opened.into_stream());
    if (!read->stream) throw std::bad_alloc();
    if (read->header_only) platform::reading_on(read->stream.get());
}

void take_for_walk(FileRead* read) {
    if (read->outcome != FileRead::Outcome::open_stream || read->stream) return;
    if (read->length < read->header_bytes || read->length > scan_reads_whole_at_most) {
        stream_for_walk(read);
        return;
    }
    read->capacity = static_cast<std::size_t>(read->length);
    read->bytes.reset(new unsigned char[read->capacity]);
    read_rest_into_memory(read);
}

void open_scan_file(platform::System& os, const std::string& path, FileRead* read,
                    bool wait_while_locked, bool listed_as_file, bool header_only) {
    try_scan_file(os, path, read, listed_as_file, header_only);
    if (!wait_while_locked || read->outcome != FileRead::Outcome::locked) return;
    const auto start = std::chrono::steady_clock::now();
    while (read->outcome == FileRead::Outcome::locked &&
           std::chrono::steady_clock::now() - start < locked_waited) {
        std::this_thread::sleep_for(locked_pause);
        try_scan_file(os, path, read, listed_as_file, header_only);
    }
}

bool ReadAhead::ListingOrder::operator()(const Ticket* a, const Ticket* b) const {
    return a->position < b->position;
}

ReadAhead::ReadAhead(platform::System& os, const ReadAheadLimits& limits)
    : os_(os), limits_(limits) {
    // Where the scan reads nothing itself, the threads read from the start.
    if (!limits.scan_reads) start();
}

bool ReadAhead::start() {
    if (start_tried_) return workers() > 0;
    start_tried_ = true;
    // As many threads as the files the process can still open allow: it
    // may have inherited many from its parent, or be allowed few.
    if (limits_.workers > 0) {
        const std::size_t free = platform::open_files_free(
            handles_for_the_scan + handles_per_worker * std::size_t{limits_.workers});
        if (free > handles_for_the_scan) {
            threads_allowed_ = std::min<std::size_t>(
                limits_.workers, (free - handles_for_the_scan) / handles_per_worker);
        }
    }
    // With the files the threads hold while they read, at most three for each.
    streams_allowed_ = threads_allowed_;
    if (threads_allowed_ == 0) return false;
    {
        // Started because reads wait for the disk: more start as the work
        // waiting calls for them (threads_wanted).
        const auto hold = acquire(lock_);
        reads_slow_ = limits_.scan_reads;
    }
    start_threads(1);
    return workers() > 0;
}

// Starts `count` more threads. When one cannot be started, no more are
// tried: the scan reads what they would have. Called on the scan's thread
// only, which is also the one that stops them.
void ReadAhead::start_threads(std::size_t count) {
    for (; count > 0; --count) {
        {
            // Awake from the start: it looks for work before it sleeps.
            const auto hold = acquire(lock_);
            ++awake_;
        }
        try {
            std::thread thread(&ReadAhead::work, this);
            const auto hold = acquire(lock_);
            threads_.push_back(std::move(thread));
            started_ = threads_.size();
            stats_.workers = static_cast<unsigned>(started_);
        } catch (const std::system_error&) {
            const auto hold = acquire(lock_);
            --awake_;
            threads_allowed_ = started_;
            return;
        }
    }
}

// How many threads to start for the work waiting: while reads wait for the
// disk and every thread started is at one, one for every listing and every
// few files waiting, up to the limit. Called with the lock held.
std::size_t ReadAhead::threads_wanted() const {
    if (stopped_ || !reads_slow_ || awake_ < started_) return 0;
    return std::min(threads_allowed_ - started_,
                    listings_waiting_.size() + files_waiting_.size() / files_per_thread);
}

ReadAhead::~ReadAhead() {
    {
        const auto hold = acquire(lock_);
        stopping_ = true;
    }
    work_to_do_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

ReadAhead::Ticket* ReadAhead::ask_listing(std::string path, Position position) {
    auto ticket = std::make_unique<Ticket>();
    ticket->kind = Ticket::Kind::listing;
    ticket->path = std::move(path);
    ticket->position = std::move(position);
    return ask(std::move(ticket));
}

ReadAhead::Ticket* ReadAhead::ask_file(std::string path, bool listed_as_file) {
    auto ticket = std::make_unique<Ticket>();
    ticket->kind = Ticket::Kind::file;
    ticket->path = std::move(path);
    ticket->listed_as_file = listed_as_file;
    return ask(std::move(ticket));
}

// Queues the ticket, and wakes or starts a thread for it where one is wanted.
ReadAhead::Ticket* ReadAhead::ask(std::unique_ptr<Ticket> ticket) {
    Ticket* asked = ticket.get();
    bool wake = false;
    std::size_t start = 0;
    {
        const auto hold = acquire(lock_);
        if (asked->kind == Ticket::Kind::listing) {
            listings_waiting_.insert(asked);
        } else {
            files_waiting_.push_back(asked);
        }
        tickets_.emplace(asked, std::move(ticket));
        wake = more_work_than_threads();
        start = threads_wanted();
    }
    if (wake) work_to_do_.notify_one();
    start_threads(start);
    return asked;
}

// Whether the work waiting calls for one more thread than those awake.
// Called with the lock held.
bool ReadAhead::more_work_than_threads() const {
    if (stopped_) return false;
    if (reads_slow_) {
        return awake_ < started_ &&
               listings_waiting_.size() + files_waiting_.size() / files_per_thread >= awake_ + 1;
    }
    return awake_ == 0 && listings_waiting_.size() + files_waiting_.size() >= files_per_thread;
}

// The ticket a worker takes next, still in its queue; null when there is
// none it may take. Called with the lock held.
//
// Files are read in the order asked for while reads wait for the disk: the
// scan needs the first soonest. While the cache answers, the scan reads the
// first files itself as it comes to them (as fast as a thread would, and
// without waiting for one), and the thread reads from the last backwards:
// the two meet once in a run of files instead of taking turns at each.
ReadAhead::Ticket* ReadAhead::next_ticket() {
    if (stopped_) return nullptr;
    if (scan_waits_for_ != nullptr && scan_waits_for_->state == Ticket::State::waiting)
        return scan_waits_for_;
    if (!listings_waiting_.empty()) return *listings_waiting_.begin();
    if (files_waiting_.empty() || streams_held_ >= streams_allowed_) return nullptr;
    return reads_slow_ ? files_waiting_.front() : files_waiting_.back();
}

void ReadAhead::work() {
    // The scan uses what the threads read: it goes first.
    platform::lower_thread_priority();
    auto hold = acquire(lock_);
    bool has_read = false;
    for (;;) {
        if (!stopping_ && next_ticket() == nullptr) {
            --awake_;
            work_to_do_.wait(hold, [&] { return stopping_ || next_ticket() != nullptr; });
            ++awake_;
        }
        if (stopping_) return;
        Ticket* ticket = next_ticket();
        if (ticket->kind == Ticket::Kind::listing) {
            listings_waiting_.erase(ticket);
        } else if (ticket == files_waiting_.front()) {
            files_waiting_.pop_front();
        } else if (ticket == files_waiting_.back()) {
            files_waiting_.pop_back();
        } else {
            files_waiting_.erase(std::find(files_waiting_.begin(), files_waiting_.end(), ticket));
        }
        ticket->state = Ticket::State::reading;
        ++reading_;
        if (!has_read) ++stats_.workers_that_read;
        has_read = true;
        hold.unlock();
        // Until it is done the ticket is this thread's alone.
        const auto start = std::chrono::steady_clock::now();
        bool out_of_memory = false;
        try {
            if (ticket->kind == Ticket::Kind::listing) {
                os_.list_folder(ticket->path, &ticket->contents, platform::Listing::entries);
            } else {
                read_file(ticket);
            }
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
        const bool slow = std::chrono::steady_clock::now() - start >= slow_read;
        hold = acquire(lock_);
        --reading_;
        reads_slow_ = slow;
        ticket->out_of_memory = out_of_memory;
        // Short of resources, the threads read no more: what they would
        // take is what the scan needs to read what is left.
        if (out_of_memory ||
            (ticket->kind == Ticket::Kind::listing
                 ? ticket->contents.failure.short_of_resources()
                 : ticket->file.outcome == FileRead::Outcome::short_of_resources)) {
            stopped_ = true;
            stats_.stopped_short = true;
        }
        const bool wake_thread = slow && more_work_than_threads();
        ticket->state = Ticket::State::done;
        // The scan waits for this ticket, for the threads to stop reading,
        // or for a ticket no thread will start now. Listings done wake it
        // only once the threads have nothing left to take: it asks for what
        // they open when it takes its ticket, and a wake for each one cost
        // more than the work it brought forward.
        bool wake_scan = stopped_ && (reading_ == 0 || scan_waits_for_ != nullptr);
        if (ticket->dropped) {
            forget(ticket);
        } else {
            if (ticket->kind == Ticket::Kind::listing) {
                ++stats_.folders_listed;
                try {
                    listings_done_.push_back(ticket);
                } catch (const std::bad_alloc&) {
                    // Not offered early: the scan takes it when it comes to it.
                }
            }
            wake_scan =
                wake_scan || scan_waits_for_ == ticket ||
                (scan_waits_for_ != nullptr && !listings_done_.empty() && next_ticket() == nullptr);
        }
        if (wake_scan) scan_waits_for_ = nullptr;
        // Woken after the lock is given back, they do not wait for it.
        if (wake_thread || wake_scan) {
            hold.unlock();
            if (wake_thread) work_to_do_.notify_one();
            if (wake_scan) work_done_.notify_one();
            hold = acquire(lock_);
        }
    }
}

// Opens the file and reads its header; the rest of an accepted file is read
// into memory when its bytes fit, else the file is handed over open.
void ReadAhead::read_file(Ticket* ticket) {
    FileRead& read = ticket->file;
    // A file held locked is left to the scan, which waits for it when it
    // comes to it: this thread reads on meanwhile.
    // Threads read while reads wait for the disk, where the header is all
    // that most files are read for.
    open_scan_file(os_, ticket->path, &read, false, ticket->listed_as_file, true);
    if (read.outcome == FileRead::Outcome::locked) {
        const auto hold = acquire(lock_);
        ++stats_.files_locked;
    }
    if (read.outcome != FileRead::Outcome::open_stream) return;
    const std::uint64_t length = read.length;
    // A file shorter than its header as read (it changed meanwhile) is
    // handed over, as one too large.
    const bool fits = buffer_for(length >= read.header_bytes ? length : UINT64_MAX, &read);
    read.held_ahead = true;
    if (!fits) {
        stream_for_walk(&read);  // the scan walks it from the disk, in order
        return;
    }
    read_rest_into_memory(&read);
    // While reads come from the cache, one thread reads, beside the scan,
    // and the second core has room: it walks the file's records too
    // (FileRead::walked). While they wait for the disk, the cores are busy
    // taking in what the disk sends and many threads read: the scan, which
    // waits for them, walks the records itself, without their copy.
    if (reads_wait()) return;
    read.walked_records = std::make_unique<std::deque<AirportRecord>>();
    const RecordsMadeInto into(read.walked_records.get());
    read_facility_airports(read.bytes.get(), read.length, &read.walked_head, &read.walked_airports,
                           &read.walk_report);
    read.walked = true;
}

// Gives `read` a buffer for a file of `length` bytes, a spare one or a new
// one, within the bytes allowed. False when there is no room: the file is
// then handed over open, and counted so.
bool ReadAhead::buffer_for(std::uint64_t length, FileRead* read) {
    std::vector<Buffer> freed;  // released once the lock is given back
    std::size_t capacity = 0;
    {
        const auto hold = acquire(lock_);
        if (length <= limits_.bytes) {
            // The smallest spare buffer that holds the file, else a new one,
            // for which spare buffers give way.
            auto best = spare_.end();
            for (auto it = spare_.begin(); it != spare_.end(); ++it) {
                if (it->capacity >= length &&
                    (best == spare_.end() || it->capacity < best->capacity))
                    best = it;
            }
            if (best != spare_.end()) {
                capacity = best->capacity;
                read->bytes = std::move(best->bytes);
                bytes_spare_ -= capacity;
                spare_.erase(best);
            } else {
                capacity = static_cast<std::size_t>((length + buffer_step - 1) / buffer_step *
                                                    buffer_step);
                while (bytes_held_ + bytes_spare_ + capacity > limits_.bytes && !spare_.empty()) {
                    freed.push_back(std::move(spare_.back()));
                    spare_.pop_back();
                    bytes_spare_ -= freed.back().capacity;
                }
                if (bytes_held_ + bytes_spare_ + capacity > limits_.bytes) capacity = 0;
            }
        }
        if (capacity == 0) {
            ++streams_held_;
            ++stats_.files_handed_over;
            return false;
        }
        bytes_held_ += capacity;
        stats_.peak_bytes = std::max(stats_.peak_bytes, bytes_held_);
        ++stats_.files_in_memory;
    }
    if (!read->bytes) {
        try {
            read->bytes.reset(new unsigned char[capacity]);
        } catch (const std::bad_alloc&) {
            const auto hold = acquire(lock_);
            bytes_held_ -= capacity;
            --stats_.files_in_memory;
            throw;
        }
    }
    read->capacity = capacity;
    return true;
}

// Waits for the thread at the ticket, if one is, until it is done or other
// listings are; false in the second case. What the console holds is shown
// while the scan waits. Called with the lock held in `hold`.
bool ReadAhead::wait_for(Ticket* ticket, std::unique_lock<std::mutex>& hold) {
    // Tests may have the scan wait for a thread to start what it asked for
    // (next_ticket gives it to the next thread free).
    const auto pending = [&] {
        return ticket->state == Ticket::State::reading ||
               (ticket->state == Ticket::State::waiting && !limits_.scan_reads && started_ > 0 &&
                !stopped_);
    };
    if (!pending()) return true;
    if (!listings_done_.empty()) return false;
    const std::size_t start = threads_wanted();
    hold.unlock();
    start_threads(start);
    platform::flush_console();
    hold = acquire(lock_);
    // The thread that ends the wait forgets what the scan waits for, so
    // that it is woken once. A ticket no thread has started is offered to
    // them all.
    while (pending() && listings_done_.empty()) {
        scan_waits_for_ = ticket;
        if (ticket->state == Ticket::State::waiting) work_to_do_.notify_all();
        work_done_.wait(hold);
    }
    scan_waits_for_ = nullptr;
    return !pending();
}

// Forgets the ticket; called with the lock held, never while a thread
// reads it.
void ReadAhead::forget(Ticket* ticket) {
    if (ticket->state == Ticket::State::waiting) {
        if (ticket->kind == Ticket::Kind::listing) {
            listings_waiting_.erase(ticket);
        } else {
            files_waiting_.erase(std::find(files_waiting_.begin(), files_waiting_.end(), ticket));
        }
    }
    const auto done = std::find(listings_done_.begin(), listings_done_.end(), ticket);
    if (done != listings_done_.end()) listings_done_.erase(done);
    tickets_.erase(ticket);
}

void ReadAhead::drop(Ticket* ticket) {
    const auto hold = acquire(lock_);
    if (ticket->state == Ticket::State::reading) {
        ticket->dropped = true;
    } else {
        forget(ticket);
    }
}

void ReadAhead::take_done_listings(std::vector<Ticket*>* done) {
    done->clear();
    const auto hold = acquire(lock_);
    done->swap(listings_done_);
}

// What taking a ticket comes to, once no thread is at it.
ReadAhead::Taken ReadAhead::outcome_of(const Ticket* ticket) {
    if (ticket->state != Ticket::State::done) return Taken::left_to_scan;
    if (ticket->out_of_memory) return Taken::out_of_memory;
    // A file held locked is waited for by the scan when it comes to it.
    const bool scan_reads_it =
        ticket->kind == Ticket::Kind::listing
            ? ticket->contents.failure.short_of_resources()
            : ticket->file.outcome == FileRead::Outcome::short_of_resources ||
                  ticket->file.outcome == FileRead::Outcome::locked;
    return scan_reads_it ? Taken::left_to_scan : Taken::taken;
}

ReadAhead::Taken ReadAhead::take_listing(Ticket* ticket, platform::FolderContents* contents) {
    auto hold = acquire(lock_);
    if (!wait_for(ticket, hold)) return Taken::listings_done;
    const Taken taken = outcome_of(ticket);
    if (taken == Taken::taken) *contents = std::move(ticket->contents);
    forget(ticket);
    return taken;
}

ReadAhead::Taken ReadAhead::take_file(Ticket* ticket, FileRead* read) {
    // Closed once the lock is given back.
    FileRead before = std::exchange(*read, FileRead{});
    auto hold = acquire(lock_);
    give_back(&before);
    if (!wait_for(ticket, hold)) return Taken::listings_done;
    const Taken taken = outcome_of(ticket);
    if (taken == Taken::taken) *read = std::move(ticket->file);
    forget(ticket);
    return taken;
}

void ReadAhead::release(FileRead* read) {
    FileRead before = std::exchange(*read, FileRead{});
    const auto hold = acquire(lock_);
    give_back(&before);
}

// Takes back what a file taken held against the bounds: its buffer, kept
// for the next file of about its size, and its place among the streams
// handed over (the caller closes the stream). Called with the lock held.
void ReadAhead::give_back(FileRead* read) {
    if (!read->held_ahead) return;
    if (read->outcome == FileRead::Outcome::in_memory) {
        bytes_held_ -= read->capacity;
        bytes_spare_ += read->capacity;
        spare_.push_back(Buffer{std::move(read->bytes), read->capacity});
    } else if (read->outcome == FileRead::Outcome::open_stream) {
        // A thread may take another file now.
        --streams_held_;
        if (streams_held_ + 1 == streams_allowed_) work_to_do_.notify_one();
    }
    read->held_ahead = false;
}

void ReadAhead::stop() {
    auto hold = acquire(lock_);
    stopped_ = true;
    stats_.stopped_short = true;
    while (reading_ > 0) work_done_.wait(hold);
    // The files handed over open and not yet taken are closed: the scan
    // opens each again when it comes to it.
    for (auto& [key, ticket] : tickets_) {
        FileRead& read = ticket->file;
        if (ticket->kind != Ticket::Kind::file || ticket->state != Ticket::State::done ||
            read.outcome != FileRead::Outcome::open_stream) {
            continue;
        }
        give_back(&read);
        read.stream.reset();
        read.opened.close();
        read.outcome = FileRead::Outcome::short_of_resources;
        ++stats_.files_reopened;
    }
}

ReadAheadStats ReadAhead::stats() {
    const auto hold = acquire(lock_);
    return stats_;
}
