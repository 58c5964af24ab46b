#include "airports/airport_record.h"

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace {

// Records are handed out from blocks of many: one allocation per block
// instead of one per airport, and no allocator overhead per record.
constexpr std::size_t records_per_block = 4096;

struct RecordBlock {
    RecordBlock* previous;
    std::size_t used;
    std::array<AirportRecord, records_per_block> records;
};

// Every block made, newest first, for release_airport_records; each thread
// hands out records from a block of its own, so that threads that walk
// files at once never share one.
std::mutex blocks_lock;
RecordBlock* newest_block = nullptr;
// Blocks released make every thread's block of its own stale: a thread
// takes a new one when the count has moved since it took its block.
std::atomic<unsigned> releases{0};
thread_local RecordBlock* own_block = nullptr;
thread_local unsigned own_block_release = 0;

}  // namespace

AirportRecord* new_airport_record() {
    const unsigned released = releases.load(std::memory_order_acquire);
    if (own_block == nullptr || own_block->used == records_per_block || own_block_release != released) {
        auto* block = static_cast<RecordBlock*>(platform::alloc_zeroed(sizeof(RecordBlock)));
        const std::lock_guard<std::mutex> hold(blocks_lock);
        block->previous = newest_block;
        newest_block = block;
        own_block = block;
        own_block_release = released;
    }
    return &own_block->records[own_block->used++];
}

void release_airport_records() {
    const std::lock_guard<std::mutex> hold(blocks_lock);
    while (newest_block != nullptr) {
        RecordBlock* previous = newest_block->previous;
        platform::free_block(newest_block);
        newest_block = previous;
    }
    own_block = nullptr;
    releases.fetch_add(1, std::memory_order_release);
}
