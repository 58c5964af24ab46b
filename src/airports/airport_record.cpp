#include "airports/airport_record.h"

#include <utility>

#include "platform/system.h"
#include "platform/this_process.h"

namespace {

// Records are handed out from blocks of many: one allocation per block
// instead of one per airport, and no allocator overhead per record.
constexpr std::size_t records_per_block = 16384;

struct RecordBlock {
    RecordBlock* previous;
    std::size_t used;
    std::array<AirportRecord, records_per_block> records;
};

RecordBlock* newest_block = nullptr;

// Where the blocks come from while a RecordBlocksFrom lives; null: the real system.
platform::System* blocks_from = nullptr;

// Where this thread's records go instead, while a RecordsMadeInto lives.
thread_local std::deque<AirportRecord>* made_into = nullptr;

}  // namespace

RecordsMadeInto::RecordsMadeInto(std::deque<AirportRecord>* store)
    : before_(std::exchange(made_into, store)) {}

RecordsMadeInto::~RecordsMadeInto() { made_into = before_; }

RecordBlocksFrom::RecordBlocksFrom(platform::System& os)
    : before_(std::exchange(blocks_from, &os)) {}

RecordBlocksFrom::~RecordBlocksFrom() { blocks_from = before_; }

AirportRecord* new_airport_record() {
    if (made_into != nullptr) return &made_into->emplace_back();
    if (newest_block == nullptr || newest_block->used == records_per_block) {
        platform::System& os = blocks_from != nullptr ? *blocks_from : platform::real_system();
        auto* block = static_cast<RecordBlock*>(os.alloc_zeroed(sizeof(RecordBlock)));
        block->previous = newest_block;
        newest_block = block;
    }
    return &newest_block->records[newest_block->used++];
}

void release_airport_records() {
    while (newest_block != nullptr) {
        RecordBlock* previous = newest_block->previous;
        platform::free_block(newest_block);
        newest_block = previous;
    }
}
