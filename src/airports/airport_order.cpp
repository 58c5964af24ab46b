#include "airports/airport_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/system.h"
#include "platform/this_process.h"

namespace {

// An identifier as one number whose order is the identifiers' order: the
// bytes up to the terminator with A-Z folded to a-z, the bytes after it
// cleared, the first byte most significant. Eight bytes are handled at
// once; the sort calls this a few million times for a large install.
// The first character must land in the lowest byte of the loaded word.
static_assert(std::endian::native == std::endian::little,
              "ordering_key loads identifiers as little-endian words");

std::uint64_t ordering_key(const AirportRecord* record) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high_bits = 0x8080808080808080ull;
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, record->ident.data(), sizeof bytes);  // first character in the lowest byte
    // Keep the bytes before the first zero byte (the lowest flagged one is exact).
    const std::uint64_t zeros = (bytes - ones) & ~bytes & high_bits;
    if (zeros != 0) bytes &= ((zeros & (0 - zeros)) >> 7) - 1;
    // Fold: a byte from 'A' to 'Z' (and below 0x80) gains 0x20.
    const std::uint64_t low7 = bytes & ~high_bits;
    const std::uint64_t from_a = low7 + 0x3F3F3F3F3F3F3F3Full;  // high bit when >= 'A'
    const std::uint64_t past_z = low7 + 0x2525252525252525ull;  // high bit when > 'Z'
    const std::uint64_t upper = from_a & ~past_z & ~bytes & high_bits;
    bytes |= upper >> 2;
    return __builtin_bswap64(bytes);
}

}  // namespace

std::uint64_t identifier_order(const AirportRecord& record) { return ordering_key(&record); }

int compare_idents(const void* a, const void* b) {
    const std::uint64_t left = ordering_key(*static_cast<const AirportRecord* const*>(a));
    const std::uint64_t right = ordering_key(*static_cast<const AirportRecord* const*>(b));
    return (left > right) - (left < right);
}

namespace {

// A record's place in the list sits in the low half of a sort word, the
// first four bytes of its ordering key in the high half. Identifiers of
// up to four characters, as facility files give them, leave the rest of
// the key zero: their words then order the records as the keys and the
// places do.
constexpr unsigned place_bits = 32;
constexpr std::uint64_t place_mask = (std::uint64_t{1} << place_bits) - 1;

// Sorts `words` by their high halves, keeping the order of words whose
// high halves are equal: a radix sort, a byte at a time from the lowest of
// the half, through `spare` (room for as many words).
void sort_by_high_half(std::uint64_t* words, std::uint64_t* spare, std::size_t count) {
    constexpr std::size_t digits = 4;
    constexpr std::size_t buckets = 256;
    const auto digit = [](std::uint64_t word, std::size_t d) {
        return static_cast<std::size_t>((word >> (place_bits + 8 * d)) & (buckets - 1));
    };
    std::array<std::array<std::size_t, buckets>, digits> counts{};
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t d = 0; d < digits; ++d) ++counts[d][digit(words[i], d)];
    }
    std::uint64_t* from = words;
    std::uint64_t* to = spare;
    for (std::size_t d = 0; d < digits; ++d) {
        std::array<std::size_t, buckets>& starts = counts[d];
        // A byte the same in every word orders nothing.
        if (std::find(starts.begin(), starts.end(), count) != starts.end()) continue;
        std::size_t next = 0;
        for (std::size_t& start : starts) next += std::exchange(start, next);
        for (std::size_t i = 0; i < count; ++i) to[starts[digit(from[i], d)]++] = from[i];
        std::swap(from, to);
    }
    if (from != words) std::memcpy(words, from, count * sizeof *words);
}

}  // namespace

void sort_airports(AirportRecord** list_head, std::uint32_t count) {
    TableOrder order;
    sort_airports(platform::real_system(), list_head, count, &order);
}

void sort_airports(AirportRecord** list_head, std::uint32_t count,
                   std::vector<std::uint32_t>* places) {
    TableOrder order;
    sort_airports(platform::real_system(), list_head, count, &order);
    *places = std::move(order.places);
}

void sort_airports(platform::System& os, AirportRecord** list_head, std::uint32_t count,
                   TableOrder* order) {
    order->records.clear();
    order->places.clear();
    if (count == 0) {
        *list_head = nullptr;
        return;
    }
    // What the sort works in, in one block: the records in list order, and
    // a sort word for each with room to sort them. Memory that runs out
    // here or below leaves the list as it was.
    constexpr std::size_t slots_per_record = 3;
    static_assert(sizeof(AirportRecord*) <= sizeof(std::uint64_t));
    auto* block = static_cast<std::uint64_t*>(
        os.alloc_zeroed(sizeof(std::uint64_t) * slots_per_record * count));
    const std::unique_ptr<std::uint64_t, void (*)(void*)> block_owner(block, platform::free_block);
    std::uint64_t* words = block;
    std::uint64_t* spare = block + count;
    auto** by_place = reinterpret_cast<AirportRecord**>(block + 2 * std::size_t{count});
    order->records.resize(count);
    order->places.resize(count);

    // The list is walked once. Its records were made one after another, so
    // the walk runs through memory in order (backwards: the list is built
    // by prepending) and seldom waits for it.
    std::uint32_t filled = 0;
    bool short_identifiers = true;
    for (AirportRecord* record = *list_head; record != nullptr && filled < count;
         record = record->next) {
        const std::uint64_t key = ordering_key(record);
        short_identifiers = short_identifiers && (key & place_mask) == 0;
        by_place[filled] = record;
        words[filled] = key | filled;
        ++filled;
    }
    order->records.resize(filled);
    order->places.resize(filled);
    if (filled == 0) {
        *list_head = nullptr;
        return;
    }
    std::uint32_t* places = order->places.data();
    if (short_identifiers) {
        // The words are made in list order: a stable sort of their high
        // halves keeps equal identifiers in it, the airport found later
        // first.
        sort_by_high_half(words, spare, filled);
        for (std::uint32_t i = 0; i < filled; ++i)
            places[i] = static_cast<std::uint32_t>(words[i] & place_mask);
    } else {
        // Longer identifiers (never from a facility file): the whole keys,
        // places ordering equal ones. Places are all different, so this
        // order is total and the unstable sort gives a stable result.
        for (std::uint32_t i = 0; i < filled; ++i) {
            words[i] = ordering_key(by_place[i]);
            places[i] = i;
        }
        std::sort(places, places + filled, [&](std::uint32_t a, std::uint32_t b) {
            return words[a] < words[b] || (words[a] == words[b] && a < b);
        });
    }
    const AirportRecord** records = order->records.data();
    for (std::uint32_t i = 0; i < filled; ++i) records[i] = by_place[places[i]];
    *list_head = by_place[places[0]];
    for (std::uint32_t i = 0; i + 1 < filled; ++i)
        by_place[places[i]]->next = by_place[places[i + 1]];
    by_place[places[filled - 1]]->next = nullptr;
}
