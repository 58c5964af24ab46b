/*
 * Builds the bytes of facility files and other scenery files and writes them under a root folder.
 * Degrees and metres become fixed-point units, and little-endian helpers append or patch words.
 * Records are assembled from sub-records, each record with a 16-byte head, and a chain of records
 * ends in an eight-byte zero mark. Damaged files, costly files, ordinary scenery and whole
 * installs are built from these pieces. Every pseudo-random byte comes from a seed, so the same
 * arguments give the same files, and all files here are written through write_file, which creates
 * missing folders.
 */
#include "scenery/scenery_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace scenery {

namespace {
constexpr double two_32 = 4294967296.0;
constexpr double two_64 = 18446744073709551616.0;
}  // namespace

// 90 degrees maps to 10001750 shifted left 32 bits, so 45 degrees gives 10001750 shifted left 31.
std::int64_t latitude_units(double degrees) {
    return std::llround(degrees * 10001750.0 * two_32 / 90.0);
}

// A full turn spans 2^64 units, so 90 degrees is 2^62 and -180 is exactly -2^63.
std::int64_t longitude_units(double degrees) {
    // 180 degrees east is the same place as 180 west, the largest unit below.
    const double units = std::round(degrees * two_64 / 360.0);
    // 180 degrees would round to 2^63, which does not fit, so anything that large is clamped.
    if (units >= two_64 / 2) return INT64_MAX;
    return static_cast<std::int64_t>(units);
}

// A 32.32 fixed-point value, so -3.5 metres is -7 shifted left 31.
std::int64_t altitude_units(double metres) { return std::llround(metres * two_32); }

// Little-endian. bytes.at throws std::out_of_range, so the vector must already reach at + 1.
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Grows the vector first, so put_u32's bounds check always passes.
void add_u32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    put_u32(bytes, bytes.size() - 4, value);
}

// The low half comes first, matching the little-endian words.
void add_u64(Bytes& bytes, std::uint64_t value) {
    add_u32(bytes, static_cast<std::uint32_t>(value));
    add_u32(bytes, static_cast<std::uint32_t>(value >> 32));
}

// The payload is always 8 bytes, zero-padded; an identifier longer than 8 characters is cut.
Subrecord identifier_subrecord(const std::string& ident) {
    Subrecord sub{identifier_id, Bytes(8, 0)};
    for (std::size_t i = 0; i < ident.size() && i < 8; ++i)
        sub.payload[i] = static_cast<std::uint8_t>(ident[i]);
    return sub;
}

// A 32-byte payload: latitude, longitude and altitude as 64-bit words, then a zero word.
Subrecord raw_position_subrecord(std::int64_t latitude, std::int64_t longitude,
                                 std::int64_t altitude) {
    Subrecord sub{position_id, {}};
    add_u64(sub.payload, static_cast<std::uint64_t>(latitude));
    add_u64(sub.payload, static_cast<std::uint64_t>(longitude));
    add_u64(sub.payload, static_cast<std::uint64_t>(altitude));
    add_u64(sub.payload, 0);
    return sub;
}

Subrecord position_subrecord(double latitude, double longitude, double elevation) {
    return raw_position_subrecord(latitude_units(latitude), longitude_units(longitude),
                                  altitude_units(elevation));
}

// Filled with 0x5A so the payload stands out from zero padding.
Subrecord other_subrecord(std::uint32_t id, std::size_t payload_size) {
    return Subrecord{id, Bytes(payload_size, 0x5A)};
}

// A zeroed block of header_size bytes with each field at its fixed offset; every byte not named
// here stays zero.
Bytes facility_header(const HeaderFields& fields) {
    Bytes bytes(header_size, 0);
    put_u16(bytes, 0x00, fields.format);
    put_u32(bytes, 0x76, fields.signature);
    put_u32(bytes, 0x90, fields.section_marker);
    put_u32(bytes, 0x9C, fields.required);
    put_u32(bytes, 0xA4, fields.first_record_offset);
    return bytes;
}

// The head is four words: 1, a length of 8 plus the body, the type and 0, so a record takes 8 +
// length bytes. The returned offset is where the head starts, and callers patch the length at
// offset + 4.
std::size_t add_record(Bytes& bytes, std::uint32_t type, const Bytes& body) {
    const std::size_t offset = bytes.size();
    add_u32(bytes, 1);
    add_u32(bytes, static_cast<std::uint32_t>(8 + body.size()));
    add_u32(bytes, type);
    add_u32(bytes, 0);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return offset;
}

// Each sub-record gets an 8-byte head of id and length. has_length lets the declared length differ
// from the real payload. With `terminated`, an 8-byte zero mark closes the sub-records, and the
// whole body goes into a record of type 1.
std::size_t add_airport_record(Bytes& bytes, const std::vector<Subrecord>& subrecords,
                               bool terminated) {
    Bytes body;
    for (const Subrecord& sub : subrecords) {
        add_u32(body, sub.id);
        add_u32(body, sub.has_length ? sub.length : static_cast<std::uint32_t>(sub.payload.size()));
        body.insert(body.end(), sub.payload.begin(), sub.payload.end());
    }
    if (terminated) {
        add_u32(body, 0);
        add_u32(body, 0);
    }
    return add_record(bytes, 1, body);
}

// With the identifier first, the record is 16 + 16 + 40 + 8 = 80 bytes; position_first only swaps
// the two sub-records.
std::size_t add_airport(Bytes& bytes, const Airport& airport, bool position_first) {
    Subrecord ident = identifier_subrecord(airport.ident);
    Subrecord position = position_subrecord(airport.latitude, airport.longitude, airport.elevation);
    if (position_first) return add_airport_record(bytes, {position, ident});
    return add_airport_record(bytes, {ident, position});
}

// Eight zero bytes, a record head whose kind and length are both 0.
void add_chain_end(Bytes& bytes) {
    add_u32(bytes, 0);
    add_u32(bytes, 0);
}

Bytes facility_file(const std::vector<Airport>& airports) {
    Bytes bytes = facility_header();
    for (const Airport& airport : airports) add_airport(bytes, airport);
    add_chain_end(bytes);
    return bytes;
}

// Builds a good file holding every kind of record, cuts it at offsets around each part's edges,
// and adds files with bad lengths, bad first offsets, noise, no bytes at all, or a bare ".bgl"
// name.
std::vector<std::pair<std::string, Bytes>> hostile_files() {
    std::vector<std::pair<std::string, Bytes>> files;
    // A file with every kind of record, and where each part of it starts.
    Bytes whole = facility_header();
    // Cuts in the first byte, in the header, and just before and at its end.
    std::vector<std::size_t> cuts = {0, 1, 100, header_size - 1, header_size};
    // Adds about four offsets spread over the range, then its end. Example: mark(at, at + 7) steps
    // by 7 / 3 + 1 = 3, giving at, at + 3, at + 6 and at + 7.
    auto mark = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at <= to; at += (to - from) / 3 + 1) cuts.push_back(at);
        cuts.push_back(to);
    };
    add_record(whole, 2, Bytes(24, 0x11));
    mark(header_size, whole.size());
    for (const bool position_first : {false, true}) {
        const std::size_t start = whole.size();
        add_airport(whole, {position_first ? "PFST" : "IDFS", 12.5, -45.25, 100}, position_first);
        // Record head, each sub-record head and payload, the end mark.
        for (std::size_t at : {start, start + 8, start + 16, start + 24, start + 32, start + 40,
                               start + 56, start + 72, start + 80}) {
            mark(at, at + 7);
        }
    }
    add_airport_record(whole, {other_subrecord(0x00010002, 5), identifier_subrecord("ODD1"),
                               position_subrecord(-0.001, 179.999, -12.9)});
    add_chain_end(whole);
    for (std::size_t cut : cuts) {
        // Offsets past the file are dropped. An offset listed twice gives two entries with the
        // same name and the same bytes.
        if (cut <= whole.size()) {
            files.emplace_back("cut-" + std::to_string(cut) + ".bgl",
                               Bytes(whole.begin(), whole.begin() + cut));
        }
    }
    files.emplace_back("whole.bgl", whole);

    // Lengths that wrap back, stand still, or reach far past the end.
    for (const std::uint32_t length : {0xFFFFFFF8u, 0xFFFFFFF0u, 0x7FFFFFF0u, 0xFFFFFFFFu, 0u}) {
        // An airport, then a type-2 record whose length is overwritten, then a second airport that
        // a reader reaches only by following that length.
        Bytes record_length = facility_header();
        add_airport(record_length, {"RLEN", 1, 1, 1});
        const std::size_t at = add_record(record_length, 2, Bytes(8, 0));
        put_u32(record_length, at + 4, length);
        add_airport(record_length, {"AFTR", 2, 2, 2});
        files.emplace_back("record-length-" + std::to_string(length) + ".bgl", record_length);

        // The odd sub-record has no payload but the chosen declared length, and sits between the
        // identifier and the position.
        Bytes sub_length = facility_header();
        Subrecord odd = other_subrecord(0x00010077, 0);
        odd.has_length = true;
        odd.length = length;
        add_airport_record(sub_length,
                           {identifier_subrecord("SLEN"), odd, position_subrecord(3, 3, 3)});
        add_chain_end(sub_length);
        files.emplace_back("subrecord-length-" + std::to_string(length) + ".bgl", sub_length);
    }

    // First records past the end, or inside the header.
    for (const std::uint32_t first : {0xFFFFFFF0u, 0x7FFFFFFFu, 4096u, 8u, 167u}) {
        HeaderFields fields;
        fields.first_record_offset = first;
        Bytes bytes = facility_header(fields);
        add_airport(bytes, {"FRST", 4, 4, 4});
        files.emplace_back("first-" + std::to_string(first) + ".bgl", bytes);
    }

    // Random bytes behind a valid header, alone and after a good record.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes bytes = facility_header();
        // Even seeds put one good airport before the noise; the tail is 16 + 97 × seed bytes, so
        // seed 1 gives 113.
        if (seed % 2 == 0) add_airport(bytes, {"GOOD", 5, 5, 5});
        const Bytes tail = noise(16 + seed * 97, seed);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        files.emplace_back("noise-" + std::to_string(seed) + ".bgl", bytes);
    }
    // Random bytes shaped like records: kind 1 and type 1 in place.
    for (std::uint32_t seed = 41; seed <= 60; ++seed) {
        Bytes bytes = facility_header();
        const Bytes tail = noise(64 * seed, seed);
        for (std::size_t at = 0; at + 16 <= tail.size(); at += 16) {
            add_u32(bytes, 1);
            add_u32(bytes, 8 + (tail[at] % 3) * 8);
            add_u32(bytes, 1);
            add_u32(bytes, tail[at + 1] % 2 == 0 ? identifier_id : position_id);
        }
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        files.emplace_back("shaped-" + std::to_string(seed) + ".bgl", bytes);
    }
    files.emplace_back("empty.bgl", Bytes{});
    files.emplace_back(".bgl", facility_file({{"DOT1", 6, 6, 6}}));
    return files;
}

namespace {

constexpr std::uint32_t runway_id = 0x00010002;  // a sub-record kind the reader passes over

// An airport record of 24 bytes whose one sub-record sends its chain to
// `target`.
void add_jumping_record(Bytes& bytes, std::size_t target) {
    const std::size_t at = bytes.size();
    add_u32(bytes, 1);
    add_u32(bytes, 16);
    add_u32(bytes, 1);
    add_u32(bytes, 0);
    add_u32(bytes, runway_id);
    add_u32(bytes, static_cast<std::uint32_t>(target - (at + 24)));
}

// Many jumping records all point at one chain of steps placed after them, each step 64 KiB + 8
// bytes, so every record leads a reader through the whole chain.
Bytes jump_chain(std::size_t size) {
    constexpr std::size_t spacing = 64 * 1024 + 8;
    constexpr std::size_t record_bytes = 24;
    std::size_t steps = 19;
    while (steps > 1 && header_size + 16 * record_bytes + (steps - 1) * spacing + 8 > size) --steps;
    const std::size_t chain_bytes = (steps - 1) * spacing + 8;
    const std::size_t records = size > header_size + chain_bytes + record_bytes
                                    ? (size - header_size - chain_bytes) / record_bytes
                                    : 1;
    // The records fill what the chain leaves, and the chain starts right after them.
    const std::size_t chain = header_size + records * record_bytes;
    Bytes bytes = facility_header();
    bytes.reserve(chain + chain_bytes);
    for (std::size_t i = 0; i < records; ++i) add_jumping_record(bytes, chain);
    // The record after the last is the chain's first step, whose kind ends
    // the record chain.
    for (std::size_t k = 0; k + 1 < steps; ++k) {
        add_u32(bytes, runway_id);
        add_u32(bytes, static_cast<std::uint32_t>(spacing - 8));
        bytes.resize(bytes.size() + spacing - 8, 0x5A);
    }
    add_chain_end(bytes);
    return bytes;
}

Bytes scattered_jumps(std::size_t size) {
    // Each record needs 24 bytes plus the 8-byte end mark it points at, hence 32. Example:
    // header_size + 3200 gives 100 records and 800 bytes of marks.
    const std::size_t records = size > header_size + 64 ? (size - header_size) / 32 : 1;
    const std::size_t targets = header_size + records * 24;
    Bytes bytes = facility_header();
    bytes.reserve(targets + records * 8);
    for (std::size_t i = 0; i < records; ++i) add_jumping_record(bytes, targets + 8 * i);
    // Each target is an end mark; the first also ends the record chain.
    bytes.resize(bytes.size() + records * 8, 0);
    return bytes;
}

}  // namespace

// The same names that costly_facility_file accepts.
std::vector<std::string> costly_shapes() {
    return {"jump-chain",   "scattered-jumps", "to-the-end", "record-skips",
            "tiny-records", "subrecord-steps", "airports"};
}

Bytes costly_facility_file(const std::string& shape, std::size_t size) {
    // Room for records once the header and the 8-byte end mark are set aside; zero when size is
    // smaller than both together.
    const std::size_t room = size > header_size + 8 ? size - header_size - 8 : 0;
    Bytes bytes;
    if (shape == "jump-chain") return jump_chain(size);
    if (shape == "scattered-jumps") return scattered_jumps(size);
    if (shape == "to-the-end") {
        bytes = facility_header();
        // Each 8-byte record head has kind 1 and length 0.
        for (std::size_t i = 0; i < room / 8; ++i) {
            add_u32(bytes, 1);
            add_u32(bytes, 0);
        }
    } else if (shape == "record-skips") {
        bytes = facility_header();
        // Each record is 16 + 4088 = 4104 bytes.
        for (std::size_t i = 0; i < room / 4104; ++i) add_record(bytes, 2, Bytes(4088, 0x33));
    } else if (shape == "tiny-records") {
        bytes = facility_header();
        for (std::size_t i = 0; i < room / 16; ++i) add_record(bytes, 2, {});
    } else if (shape == "subrecord-steps") {
        bytes = facility_header();
        Bytes body;
        // Three slots of 8 go to the record head (16) and the inner end mark (8), so the file
        // comes out at header, room rounded down to 8, and the end mark.
        for (std::size_t i = 0; i + 3 < room / 8; ++i) {
            add_u32(body, runway_id);
            add_u32(body, 0);
        }
        add_chain_end(body);
        add_record(bytes, 1, body);
    } else if (shape == "airports") {
        // Each airport record is 80 bytes. Identifiers repeat every 1000; latitudes run from -85
        // to 84, longitudes from -175 to 174, and elevations from 0 to 2999.
        std::vector<Airport> airports(room / 80);
        for (std::size_t i = 0; i < airports.size(); ++i) {
            std::array<char, 8> ident{};
            std::snprintf(ident.data(), ident.size(), "A%03d", static_cast<int>(i % 1000));
            airports[i] = {ident.data(), static_cast<double>(i % 170) - 85.0,
                           static_cast<double>(i % 350) - 175.0, static_cast<double>(i % 3000)};
        }
        return facility_file(airports);
    } else {
        throw std::runtime_error("unknown shape " + shape);
    }
    add_chain_end(bytes);
    return bytes;
}

namespace {

// The basic header of the FS2000 SDK: 128 bytes, the file type first, then
// the bounds and the pointers to the data sections (zero: no such data).
constexpr std::size_t basic_header_size = 128;
constexpr std::size_t vor_data_at = 18;
constexpr std::size_t seeds_at = 26;  // eight pointers, levels 8 to 15
constexpr std::size_t object_data_at = 58;
constexpr std::size_t misc_data_at = 102;
constexpr std::size_t exceptions_at = 114;

// At least 128 bytes, zero-filled, with the file type and the four bounds set.
Bytes basic_header(std::uint16_t type, std::size_t size) {
    Bytes bytes(std::max(size, basic_header_size), 0);
    put_u16(bytes, 0, type);
    put_u32(bytes, 2, 0x004C4EAB);   // north bound
    put_u32(bytes, 6, 0x00400000);   // south bound
    put_u32(bytes, 10, 0xCF000000);  // east bound
    put_u32(bytes, 14, 0xBF000000);  // west bound
    return bytes;
}

// Overwrites from `from` to the end with seeded noise; does nothing when `from` is at or past the
// end.
void fill_from(Bytes& bytes, std::size_t from, std::uint32_t seed) {
    if (from >= bytes.size()) return;
    const Bytes filler = noise(bytes.size() - from, seed);
    std::copy(filler.begin(), filler.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from));
}

}  // namespace

// The "bmp" entry is last: generate_install picks kinds modulo size - 1 so that bitmaps never come
// up there.
std::vector<std::string> ordinary_kinds() {
    return {"objects", "synth", "exclude", "navaids", "menu", "fs2004", "bmp"};
}

// Every kind of this first group has type 1 except navaids (3) and menu (4). The noise starts at
// byte 128, and one data pointer, or all eight seed pointers for synth, points there.
Bytes ordinary_scenery_file(const std::string& kind, std::size_t size, std::uint32_t seed) {
    const auto data_at = static_cast<std::uint32_t>(basic_header_size);
    Bytes bytes;
    if (kind == "objects" || kind == "synth" || kind == "exclude" || kind == "navaids" ||
        kind == "menu") {
        const std::uint16_t type = kind == "navaids" ? 3 : kind == "menu" ? 4 : 1;
        bytes = basic_header(type, std::max<std::size_t>(size, basic_header_size + 2));
        fill_from(bytes, basic_header_size, seed);
        if (kind == "objects") put_u32(bytes, object_data_at, data_at);
        if (kind == "exclude") put_u32(bytes, exceptions_at, data_at);
        if (kind == "navaids") put_u32(bytes, vor_data_at, data_at);
        if (kind == "menu") put_u32(bytes, misc_data_at, data_at);
        if (kind == "synth") {
            for (std::size_t level = 0; level < 8; ++level)
                put_u32(bytes, seeds_at + 4 * level, data_at);
        }
    } else if (kind == "fs2004") {
        // Header (0x38 bytes), then one section pointer of 20 bytes each.
        constexpr std::size_t header = 0x38;
        constexpr std::uint32_t sections = 2;
        // Two entries end the table at byte 96, so the file is at least 112 bytes long.
        const std::size_t table_end = header + 20 * sections;
        bytes.assign(std::max(size, table_end + 16), 0);
        fill_from(bytes, table_end, seed);
        put_u32(bytes, 0x00, 0x19920201);
        put_u32(bytes, 0x04, static_cast<std::uint32_t>(header));
        put_u32(bytes, 0x08, 0xD53E8000);  // the time it was compiled (FILETIME)
        put_u32(bytes, 0x0C, 0x01C3F3A2);
        put_u32(bytes, 0x10, 0x08051803);
        put_u32(bytes, 0x14, sections);
        for (std::size_t at = 0x18; at < header; at += 4) put_u32(bytes, at, 0);
        const auto body = static_cast<std::uint32_t>(bytes.size() - table_end);
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t entry = header + 20 * i;
            put_u32(bytes, entry, i == 0 ? 0x25 : 0x65);  // scenery objects, then their models
            put_u32(bytes, entry + 4, 1);
            put_u32(bytes, entry + 8, 1);
            // The body after the table is split in two. Example: 1000 bytes leave 904, so the
            // sections start at 96 and 548 with 452 bytes each.
            put_u32(bytes, entry + 12, static_cast<std::uint32_t>(table_end) + i * (body / 2));
            put_u32(bytes, entry + 16, i == 0 ? body / 2 : body - body / 2);
        }
    } else if (kind == "bmp") {
        // The 14-byte file header, the 40-byte info header and a palette of 256 four-byte colours
        // come before the pixels.
        constexpr std::size_t pixels_at = 14 + 40 + 256 * 4;
        bytes.assign(std::max(size, pixels_at + 1), 0);
        fill_from(bytes, pixels_at, seed);
        bytes[0] = 'B';
        bytes[1] = 'M';
        put_u32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
        put_u32(bytes, 10, static_cast<std::uint32_t>(pixels_at));
        put_u32(bytes, 14, 40);
        // A square image whose side is the floor of the square root of the pixel bytes. Example:
        // 5000 bytes leave 3922 pixel bytes, so the side is 62.
        const auto side =
            static_cast<std::uint32_t>(std::sqrt(static_cast<double>(bytes.size() - pixels_at)));
        put_u32(bytes, 18, side);
        put_u32(bytes, 22, side);
        put_u16(bytes, 26, 1);
        // 8 bits per pixel, so each pixel is a palette index.
        put_u16(bytes, 28, 8);
    } else {
        throw std::runtime_error("unknown kind of scenery file " + kind);
    }
    return bytes;
}

namespace {

// A 64-bit linear congruential generator; next returns the top 31 bits of the state.
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint32_t>(limit)); }
    double between(double low, double high) { return low + (high - low) * (next() / 4294967296.0); }
};

// Numbers are zero-padded to five digits, so ("Pack ", 7, "") gives "Pack 00007".
std::string numbered(const char* stem, int number, const char* suffix) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%05d%s", stem, number, suffix);
    return text;
}

// The add-on area that the i-th file of the add-on tree goes to: a pack and
// a part of it.
constexpr int packs = 150;
constexpr int parts = 7;
// File i goes to pack i % 150 and part i % 7.
std::string addon_area(int i) {
    return numbered("Pack ", i % packs, "") + "/" + numbered("Part", i % parts, "");
}

// Where the i-th of `count` files of a tree goes: a few levels of folders;
// in the add-on tree the "scenery" folder of an area of the Scenery Library.
std::string nested_folder(bool database, int i) {
    if (database) {
        return "SCENEDB/AFDFILES/SCENERY/" + numbered("REGION", i % 12, "") + "/" +
               numbered("AREA", i % 97, "");
    }
    return "Addon Scenery/" + addon_area(i) + "/scenery";
}

}  // namespace

// Writes facility files, ordinary scenery and other files into the database and add-on trees, then
// a scenery.cfg listing every add-on area that received a file. The draws from `random` follow the
// order of the writes, so changing that order changes every file after the change.
void generate_install(const std::string& root, const InstallSize& size) {
    Random random{size.seed};
    // The add-on areas that files went to, by number (pack, then part).
    std::set<int> areas_used;
    const auto folder_of = [&](bool database, int i) {
        // Pack and part are packed as pack × parts + part, and split again with / and % when the
        // library is built.
        if (!database) areas_used.insert(i % packs * parts + i % parts);
        return nested_folder(database, i);
    };
    // A count of zero or less still yields one facility file.
    const int files = size.facility_files > 0 ? size.facility_files : 1;
    int airports_left = size.airports;
    for (int i = 0; i < files; ++i) {
        // Spreads the airports evenly, with the remainder going to the later files. Example: 10
        // airports over 3 files give 3, 3 and 4.
        const int in_file = airports_left / (files - i);
        airports_left -= in_file;
        Bytes bytes = facility_header();
        for (int k = 0; k < in_file; ++k) {
            // The index of this airport over all files, turned into four base-36 digits. Example:
            // 37 gives "0011". Higher digits drop off after 36^4.
            const int number = size.airports - airports_left - in_file + k;
            std::string ident(4, 'A');
            for (int c = 3, n = number; c >= 0; --c, n /= 36)
                ident[c] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36];
            // A runway sub-record before the identifier and position, and a
            // record of another kind after each airport, as real files have.
            add_airport_record(
                bytes, {other_subrecord(0x00010002, 40), identifier_subrecord(ident),
                        position_subrecord(random.between(-89, 89), random.between(-179.9, 179.9),
                                           random.between(-30, 4000))});
            add_record(bytes, 3, Bytes(120, 0x21));
        }
        add_chain_end(bytes);
        // Three in five facility files go to the database tree.
        const bool database = i % 5 < 3;
        write_file(root + "/" + folder_of(database, i) + "/" +
                       numbered(database ? "AP" : "ap_", i, ".BGL"),
                   bytes);
    }
    // Ordinary scenery: three in four in the add-on tree. Sizes as real
    // ones have: exclude files of some hundred bytes, objects and synth
    // blocks of a few KiB to a few MiB.
    const std::vector<std::string> kinds = ordinary_kinds();
    for (int i = 0; i < size.other_bgl_files; ++i) {
        const bool database = i % 4 == 0;
        // No bitmaps here
        const std::string& kind = kinds[static_cast<std::size_t>(i) % (kinds.size() - 1)];
        std::size_t bytes = 2048 + static_cast<std::size_t>(random.below(62 * 1024));
        if (kind == "exclude") bytes = 130 + static_cast<std::size_t>(random.below(4)) * 20;
        if (kind == "objects" && i % 97 == 0)
            bytes = 1024 * 1024 + static_cast<std::size_t>(random.below(2 * 1024 * 1024));
        const std::string path = root + "/" + folder_of(database, i) + "/" +
                                 numbered(database           ? "OBJ"
                                          : kind == "fs2004" ? "Obj_"
                                                             : "Scenery_",
                                          i, ".bgl");
        // Every fiftieth file is pure noise, with no header.
        write_file(path, i % 50 == 49 ? noise(bytes, random.next())
                                      : ordinary_scenery_file(kind, bytes, random.next()));
    }
    // Textures beside each add-on area's scenery folder; other files.
    for (int i = 0; i < size.other_files; ++i) {
        const bool database = i % 2 == 0;
        const std::size_t bytes = 1024 + static_cast<std::size_t>(random.below(7 * 1024));
        // Add-on files not on a multiple of 3 become textures. The area is still marked used even
        // though the file lands in the texture folder.
        if (!database && i % 3 != 0) {
            std::string folder = folder_of(false, i);
            folder.replace(folder.size() - std::string("scenery").size(), std::string::npos,
                           "texture");
            write_file(root + "/" + folder + "/" + numbered("tex", i, ".bmp"),
                       ordinary_scenery_file("bmp", bytes, random.next()));
            continue;
        }
        write_file(root + "/" + folder_of(database, i) + "/" +
                       numbered("file", i, i % 3 == 0 ? ".bmp" : ".txt"),
                   noise(bytes, random.next()));
    }
    // Every add-on area that holds files, active, so that the library's
    // areas hold the add-on tree's files: the same files either way.
    std::vector<LibraryArea> areas;
    // The set yields areas in ascending order, and layers count up from 10.
    for (const int area : areas_used) {
        const std::string pack = numbered("Pack ", area / parts, "");
        const std::string part = numbered("Part", area % parts, "");
        areas.push_back(LibraryArea{pack + " " + part, "Addon Scenery\\" + pack + "\\" + part,
                                    static_cast<int>(areas.size()) + 10, true});
    }
    const std::string library = scenery_cfg(areas);
    write_file(root + "/scenery.cfg", Bytes(library.begin(), library.end()));
}

// Uses CR LF throughout, with areas numbered from 1 in five digits, as in [Area.00001].
std::string scenery_cfg(const std::vector<LibraryArea>& areas) {
    std::string text =
        "[General]\r\nTitle=FS2002 World Scenery\r\nDescription=FS2002 Scenery Data\r\n";
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const LibraryArea& area = areas[i];
        text += "\r\n" + numbered("[Area.", static_cast<int>(i + 1), "]") + "\r\n";
        text += "Title=" + area.title + "\r\nLocal=" + area.local +
                "\r\nActive=" + (area.active ? "TRUE" : "FALSE") +
                "\r\nLayer=" + std::to_string(area.layer) + "\r\n";
    }
    return text;
}

Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    // The multiply spreads nearby seeds apart before the xorshift steps; equal size and seed
    // always give equal bytes.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

std::filesystem::path path_of(const std::string& utf8) {
    // The bytes are taken as UTF-8 whatever the locale, so names outside ASCII keep their
    // characters.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void write_file(const std::string& path, const Bytes& bytes) {
    const std::filesystem::path target = path_of(path);
    // Missing parent folders are created first; a bare file name needs none.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The stream's state covers both a failed open and a failed write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace scenery
