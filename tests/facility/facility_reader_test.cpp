/*
 * Builds facility files in memory with the scenery writer and checks the facility reader against
 * them: which headers it accepts, which airports a walk of the records and sub-records yields, how
 * and where that walk says it ended, how positions and elevations are decoded, and that random
 * airports come back as written. Every walk goes through walk_of, which wraps the bytes in a
 * stream, runs the header check first because it fills the header buffer the walk is given, then
 * has walk_both_ways walk the file from the stream and from memory and compare the two. The walk
 * yields airports last first, so walk_of reverses them before any test indexes into them.
 * file_with writes the header, the test's records and, unless told not to, a kind-0 record that
 * ends the chain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "facility/facility_reader.h"
#include "fuzz_targets.h"
#include "scenery/scenery_writer.h"
#include "support/test_support.h"

namespace {

using scenery::Bytes;

// Returns check_facility_header's verdict as it stands: the cases below expect 1 for an accepted
// header and 0 for a rejected one, including a file shorter than a header.
int header_check(const Bytes& bytes) {
    std::FILE* file = test::stream_of(bytes);
    std::array<unsigned char, facility_header_size> header{};
    const int accepted = check_facility_header(file, header.data());
    std::fclose(file);
    return accepted;
}

// How the whole file walks, through a stream and from memory alike (the
// test fails where the two differ); its airports in file order. A rejected
// header gives no airports and a count of -1.
FacilityWalk walk_of(const Bytes& bytes) {
    std::FILE* file = test::stream_of(bytes);
    std::array<unsigned char, facility_header_size> header{};
    FacilityWalk walked;
    // The header bytes this check reads into `header` are what the walk is handed, so the check
    // must run before the walk; a rejected header leaves `walked` as default-constructed.
    if (check_facility_header(file, header.data()) == 1) {
        EXPECT_TRUE(walk_both_ways(file, header.data(), &walked)) << "the walk from memory differs";
        // The walk hands back the airport found last first; reversing restores file order, which
        // every test indexing found[0], found[1] relies on.
        std::reverse(walked.airports.begin(), walked.airports.end());
    }
    std::fclose(file);
    return walked;
}

std::vector<AirportRecord> airports_of(const Bytes& bytes) { return walk_of(bytes).airports; }

std::string ident_of(const AirportRecord& record) { return record.ident.data(); }

// Tests that cut the file short, or need a chain to run past its record, pass chain_end false so
// that no end mark follows their bytes.
Bytes file_with(const std::function<void(Bytes&)>& records, bool chain_end = true) {
    Bytes bytes = scenery::facility_header();
    records(bytes);
    if (chain_end) scenery::add_chain_end(bytes);
    return bytes;
}

TEST(FacilityHeader, AcceptsOnlyTheFacilityHeader) {
    struct Case {
        const char* what;
        scenery::HeaderFields fields;
        int expected;
    };
    // Default fields make an accepted header; each case below changes exactly one of them, so a
    // rejection can be pinned on that field.
    const scenery::HeaderFields good;
    auto with = [&](auto change) {
        scenery::HeaderFields fields = good;
        change(fields);
        return fields;
    };
    const Case cases[] = {
        {"all fields right", good, 1},
        {"format word 2", with([](auto& f) { f.format = 2; }), 0},
        {"format word 0x0101", with([](auto& f) { f.format = 0x0101; }), 0},
        {"other signature", with([](auto& f) { f.signature = 0x87654320; }), 0},
        {"section marker 2", with([](auto& f) { f.section_marker = 2; }), 0},
        {"field at 0x9C zero", with([](auto& f) { f.required = 0; }), 0},
        {"any non-zero field at 0x9C", with([](auto& f) { f.required = 0xFFFFFFFF; }), 1},
        {"first record offset zero", with([](auto& f) { f.first_record_offset = 0; }), 0},
    };
    // The field at 0x9C is checked only for being non-zero: 0 is refused, while 0xFFFFFFFF is
    // accepted like the default.
    for (const Case& c : cases)
        EXPECT_EQ(header_check(scenery::facility_header(c.fields)), c.expected) << c.what;

    // Dropping the last byte turns a good header into a rejected one, so the check needs every
    // byte of the header to be present.
    Bytes short_file = scenery::facility_header();
    short_file.pop_back();
    EXPECT_EQ(header_check(short_file), 0) << "one byte short of a header";
    EXPECT_EQ(header_check({}), 0) << "empty file";
}

TEST(FacilityWalk, AirportsInEitherOrderAndTheRecordsAroundThem) {
    const Bytes bytes = file_with([](Bytes& b) {
        scenery::add_record(b, 2, Bytes(40, 0x01));  // skipped by its length, sub-records unread
        // The next airport writes its position sub-record before its identifier; both orders must
        // yield an airport.
        scenery::add_airport(b, {"KSEA", 47.5, -122.5, 131});
        scenery::add_airport(b, {"EGLL", 51.5, -0.5, 25}, /*position_first=*/true);
        // Sub-records of other ids around and between the two that matter are stepped over by
        // their lengths.
        scenery::add_airport_record(
            b,
            {scenery::other_subrecord(0x00010002, 12), scenery::identifier_subrecord("LFPG"),
             scenery::other_subrecord(0x00020000, 3), scenery::position_subrecord(49, 2.5, 119)});
    });
    const auto found = airports_of(bytes);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(ident_of(found[0]), "KSEA");
    // Worked decode: 47.5 degrees gives 47 degrees and 30.0 minutes; -122.5 gives -122 degrees and
    // -30.0 minutes, the minutes taking the sign of the degrees.
    EXPECT_EQ(found[0].lat_degrees, 47);
    EXPECT_EQ(found[0].lat_minutes, 30.0f);
    EXPECT_EQ(found[0].lon_degrees, -122);
    EXPECT_EQ(found[0].lon_minutes, -30.0f);
    EXPECT_EQ(found[0].elevation_m, 131);
    EXPECT_EQ(ident_of(found[1]), "EGLL");
    EXPECT_EQ(ident_of(found[2]), "LFPG");
    EXPECT_EQ(found[2].elevation_m, 119);
}

TEST(FacilityWalk, RecordsThatMakeNoAirport) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> records;
        std::vector<std::string> idents;
    };
    const Case cases[] = {
        {"identifier only, then position only: flags are per record",
         [](Bytes& b) {
             // Neither record holds both an identifier and a position, so if the flags carried
             // over from one record to the next, a false airport would appear here.
             scenery::add_airport_record(b, {scenery::identifier_subrecord("AAAA")});
             scenery::add_airport_record(b, {scenery::position_subrecord(1, 1, 1)});
         },
         {}},
        {"position only, then identifier only",
         [](Bytes& b) {
             scenery::add_airport_record(b, {scenery::position_subrecord(1, 1, 1)});
             scenery::add_airport_record(b, {scenery::identifier_subrecord("BBBB")});
         },
         {}},
        {"identifier, then the end mark: the next record still makes its airport",
         [](Bytes& b) {
             scenery::add_airport_record(b, {scenery::identifier_subrecord("HALF")});
             scenery::add_airport(b, {"GOOD", 1, 1, 1});
         },
         {"GOOD"}},
        {"a later identifier replaces an earlier one",
         [](Bytes& b) {
             scenery::add_airport_record(
                 b, {scenery::identifier_subrecord("OLD1"), scenery::identifier_subrecord("NEW1"),
                     scenery::position_subrecord(1, 1, 1)});
         },
         {"NEW1"}},
        {"one airport per record",
         [](Bytes& b) {
             scenery::add_airport_record(
                 b, {scenery::identifier_subrecord("ONE1"), scenery::position_subrecord(1, 1, 1),
                     scenery::identifier_subrecord("TWO2"), scenery::position_subrecord(2, 2, 2)});
         },
         {"ONE1"}},
        {"empty, short and long identifiers",
         [](Bytes& b) {
             // Identifiers are kept to four characters: "ABCDEF" comes back as "ABCD", while a
             // short "KJF" and an empty one come back as written.
             scenery::add_airport(b, {"", 1, 1, 1});
             scenery::add_airport(b, {"KJF", 1, 1, 1});
             scenery::add_airport(b, {"ABCDEF", 1, 1, 1});
         },
         {"", "KJF", "ABCD"}},
        {"a record of kind 0 ends the chain",
         [](Bytes& b) {
             // The kind-0 record written here ends the walk, so LOST is never reached, even though
             // file_with adds its own end mark after it.
             scenery::add_chain_end(b);
             scenery::add_airport(b, {"LOST", 1, 1, 1});
         },
         {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> idents;
        for (const AirportRecord& record : airports_of(file_with(c.records)))
            idents.push_back(ident_of(record));
        EXPECT_EQ(idents, c.idents) << c.what;
    }
}

TEST(FacilityWalk, FirstRecordOffsetBeyondTheEndGivesAnAcceptedFileWithoutAirports) {
    scenery::HeaderFields fields;
    fields.first_record_offset = 100000;
    Bytes bytes = scenery::facility_header(fields);
    scenery::add_airport(bytes, {"KSEA", 1, 1, 1});
    // The header check accepts an offset that lies past the end of the file; only the walk finds
    // nothing there.
    EXPECT_EQ(header_check(bytes), 1);
    EXPECT_TRUE(airports_of(bytes).empty());
}

TEST(FacilityWalk, PayloadCutShortMakesNoAirportFromStaleBytes) {
    // The first record leaves "KSEA" and its position in the walk's buffers;
    // the second is cut inside its position payload.
    Bytes bytes = file_with(
        [](Bytes& b) {
            scenery::add_airport(b, {"KSEA", 47.5, -122.5, 131});
            scenery::add_airport(b, {"KPDX", 45.5, -122.5, 9});
        },
        false);
    // Offset of the second record's last sub-record bytes; the three cuts below all fall inside
    // the second record, and each must leave only KSEA in the result.
    const std::size_t second_position = bytes.size() - 8 - 32;
    for (std::size_t cut : {second_position + 31, second_position + 1, second_position - 8 + 4}) {
        Bytes damaged(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto found = airports_of(damaged);
        ASSERT_EQ(found.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(ident_of(found[0]), "KSEA");
    }
    // Cut inside the identifier payload of a record whose position came first.
    Bytes position_first = file_with(
        [](Bytes& b) {
            scenery::add_airport(b, {"KSEA", 47.5, -122.5, 131});
            scenery::add_airport(b, {"KPDX", 45.5, -122.5, 9}, true);
        },
        false);
    // Eleven bytes off the end falls inside the identifier payload that follows the position in
    // this order, as the comment above says.
    position_first.resize(position_first.size() - 8 - 3);
    EXPECT_EQ(airports_of(position_first).size(), 1u);
}

TEST(FacilityWalk, LengthsThatDoNotMoveForwardEndTheWalk) {
    // 2^32 - 8 brings the next offset back to the same record or sub-record.
    Bytes looping_record = file_with([](Bytes& b) {
        scenery::add_airport(b, {"KSEA", 1, 1, 1});
        const std::size_t at = scenery::add_record(b, 2, {});
        scenery::put_u32(b, at + 4, 0xFFFFFFF8u);
        scenery::add_airport(b, {"NEVR", 1, 1, 1});
    });
    // KSEA, written before the stalling record, is kept; NEVR, written after it, is never reached.
    auto found = airports_of(looping_record);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(ident_of(found[0]), "KSEA");

    Bytes earlier_record = file_with([](Bytes& b) {
        scenery::add_airport(b, {"KSEA", 1, 1, 1});
        const std::size_t at = scenery::add_record(b, 2, {});
        // A length of 0xFFFFFF00 is 2^32 - 256; with the 8-byte head added, the next offset wraps
        // to 248 bytes before this record, and a walk moving backward is ended just like one
        // standing still.
        scenery::put_u32(b, at + 4, 0xFFFFFF00u);
    });
    EXPECT_EQ(airports_of(earlier_record).size(), 1u);

    Bytes looping_sub = file_with([](Bytes& b) {
        scenery::add_airport(b, {"KSEA", 1, 1, 1});
        scenery::Subrecord loop = scenery::other_subrecord(0x00010099, 0);
        loop.has_length = true;
        loop.length = 0xFFFFFFF8u;
        scenery::add_airport_record(b, {scenery::identifier_subrecord("NEVR"), loop});
    });
    EXPECT_EQ(airports_of(looping_sub).size(), 1u);
}

TEST(FacilityWalk, SubrecordChainRunsOnPastItsRecord) {
    // The first record holds only an identifier and no end mark: its chain
    // runs into the bytes after it, where a position sub-record stands.
    Bytes bytes = file_with([](Bytes& b) {
        scenery::add_airport_record(b, {scenery::identifier_subrecord("RUNS")}, false);
        scenery::Subrecord position = scenery::position_subrecord(10, 20, 30);
        // Written by hand with no record head of its own, this sub-record sits right after the
        // first record and before file_with's end mark, where that record's chain runs into it.
        scenery::add_u32(b, position.id);
        scenery::add_u32(b, static_cast<std::uint32_t>(position.payload.size()));
        b.insert(b.end(), position.payload.begin(), position.payload.end());
    });
    const auto found = airports_of(bytes);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(ident_of(found[0]), "RUNS");
    EXPECT_EQ(found[0].lat_degrees, 10);
}

TEST(FacilityWalk, ChainsThatAllRunToTheEndStayLinearInTheFileSize) {
    // Records of 8 bytes whose type is the next record's kind (1): every one
    // is an airport record whose sub-record chain would run to the file's
    // end, square work without a bound.
    Bytes bytes = scenery::facility_header();
    for (int i = 0; i < 200000; ++i) {
        scenery::add_u32(bytes, 1);
        scenery::add_u32(bytes, 0);
    }
    scenery::add_chain_end(bytes);  // where every chain would end
    EXPECT_TRUE(airports_of(bytes).empty());
}

// `records` airport records, each an identifier and a sub-record that sends
// its chain past the chain's end mark into a run of `run` empty sub-records
// followed by one position: each chain takes run + 1 steps past its record,
// but the last record's, which enters the run `skipped` sub-records in.
Bytes chains_past_the_last_record(std::size_t records, std::size_t run, std::size_t skipped) {
    Bytes bytes = scenery::facility_header();
    // A record here is its 16-byte head, a 16-byte identifier sub-record and the 8-byte head of
    // the jump sub-record, which has no payload.
    const std::size_t record_size = 16 + 16 + 8;
    // The run begins after every record and after the 8-byte chain end that follows them.
    const std::size_t run_start = bytes.size() + records * record_size + 8;
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t jump_at = bytes.size() + 16 + 16;
        // Only the last record's jump lands `skipped` sub-records into the run; every other jump
        // lands at its start.
        const std::size_t target = run_start + 8 * (i + 1 == records ? skipped : 0);
        scenery::Subrecord jump = scenery::other_subrecord(0x00010099, 0);
        jump.has_length = true;
        // The next sub-record is found at jump_at + 8 + length, so this length lands exactly on
        // target. Worked: with two records, target sits 88 bytes past the header and jump_at 32
        // past it, giving a length of 88 - 32 - 8 = 48.
        jump.length = static_cast<std::uint32_t>(target - jump_at - 8);
        scenery::add_airport_record(
            bytes, {scenery::identifier_subrecord(std::to_string(1000 + i)), jump}, false);
    }
    scenery::add_chain_end(bytes);
    for (std::size_t i = 0; i < run; ++i) {
        scenery::add_u32(bytes, 0x00010099);
        scenery::add_u32(bytes, 0);
    }
    const scenery::Subrecord position = scenery::position_subrecord(10, 20, 30);
    scenery::add_u32(bytes, position.id);
    scenery::add_u32(bytes, static_cast<std::uint32_t>(position.payload.size()));
    bytes.insert(bytes.end(), position.payload.begin(), position.payload.end());
    return bytes;
}

TEST(FacilityWalk, ChainsPastTheirRecordAreFollowedUpToTheBound) {
    // The bound: one step past a record's end per 8 bytes of the file, and
    // 2^17 steps more whatever its size.
    const std::size_t records = 34;
    const std::size_t run = 4095;
    // Changing `skipped` changes only a length field, not the file's size, so the length measured
    // with 0 holds for every case below.
    const std::size_t length = chains_past_the_last_record(records, run, 0).size();
    const std::size_t bound = length / 8 + (std::size_t{1} << 17);
    ASSERT_GT(records * (run + 1), bound);
    // The last step is the bound's
    const std::size_t skipped_at_bound = records * (run + 1) - bound;
    ASSERT_LE(skipped_at_bound, run);
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t kept;
        std::uint64_t stopped;
    };
    const Case cases[] = {
        // 8 x 65 steps in a file of about 1 KiB: only the fixed part of the
        // bound keeps them all.
        {"a small file, every chain past the last record", chains_past_the_last_record(8, 64, 0), 8,
         0},
        {"the bound falls on the last step",
         chains_past_the_last_record(records, run, skipped_at_bound), records, 0},
        {"one step past the bound", chains_past_the_last_record(records, run, skipped_at_bound - 1),
         records - 1, 1},
    };
    for (const Case& c : cases) {
        const FacilityWalk walked = walk_of(c.bytes);
        EXPECT_EQ(walked.airports.size(), c.kept) << c.what;
        EXPECT_EQ(walked.report.chains_stopped, c.stopped) << c.what;
        // The first record's chain is always within the bound, so "1000" leads the result in every
        // case.
        ASSERT_FALSE(walked.airports.empty()) << c.what;
        EXPECT_EQ(ident_of(walked.airports.front()), "1000") << c.what;
    }
}

TEST(FacilityWalk, FromMemoryAsThroughAStreamWhateverTheFile) {
    // walk_of fails the test where the two walks differ: every damaged file
    // the scenery writer knows, the costly shapes past a window's size, and
    // a file with a chain past its record cut at every length.
    for (const auto& [name, bytes] : scenery::hostile_files()) {
        SCOPED_TRACE(name);
        walk_of(bytes);
    }
    for (const std::string& shape : scenery::costly_shapes()) {
        SCOPED_TRACE(shape);
        walk_of(scenery::costly_facility_file(shape, 300000));
    }
    const Bytes whole = file_with([](Bytes& b) {
        scenery::add_airport(b, {"KSEA", 47.5, -122.5, 131});
        scenery::add_airport_record(b, {scenery::identifier_subrecord("RUNS")}, false);
        scenery::add_airport(b, {"EGLL", 51.5, -0.5, 25}, true);
    });
    // Every prefix from a bare header up to the whole file, so each cut point inside the chain
    // that runs past its record is walked both ways.
    for (std::size_t length = scenery::header_size; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        walk_of(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    }
}

TEST(FacilityWalk, FromMemoryAFileShorterThanTheHeaderGivesNoAirports) {
    const Bytes header = scenery::facility_header();
    AirportRecord* head = nullptr;
    std::int32_t count = -1;
    // This is the walk over memory given a size and no stream; for a size under a header it sets
    // the count to 0 rather than -1 and leaves head null.
    read_facility_airports(header.data(), header.size() - 1, &head, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(head, nullptr);
}

TEST(FacilityWalk, ReportsHowAndWhereTheWalkEnded) {
    const std::size_t first = scenery::header_size;
    const Bytes whole = file_with([](Bytes& b) { scenery::add_airport(b, {"KSEA", 1, 1, 1}); });
    const std::size_t airport_size = whole.size() - first - 8;  // 16 + 16 + 8 + 40 + 8
    Bytes other_kind = file_with(
        [](Bytes& b) {
            scenery::add_airport(b, {"KSEA", 1, 1, 1});
        },
        false);
    // A record of kind 7 with a zero length follows the airport in place of the end mark, which
    // file_with left out.
    scenery::add_u32(other_kind, 7);
    scenery::add_u32(other_kind, 0);
    Bytes stalls = file_with([](Bytes& b) {
        const std::size_t at = scenery::add_record(b, 2, {});
        scenery::put_u32(b, at + 4, 0xFFFFFFF8u);
    });
    Bytes sub_stalls = file_with([](Bytes& b) {
        scenery::Subrecord loop = scenery::other_subrecord(0x00010099, 0);
        loop.has_length = true;
        loop.length = 0xFFFFFFF8u;
        scenery::add_airport_record(b, {loop});
    });
    struct Case {
        const char* what;
        Bytes bytes;
        WalkEnd end;
        std::uint64_t offset;
        std::uint32_t kind;
    };
    // Each offset names where the walk stopped: the record it could not use, or the sub-record
    // whose head or payload was cut or whose length stood still.
    const Case cases[] = {
        {"the end mark", whole, WalkEnd::end_mark, first + airport_size, 0},
        {"a record of kind 7", other_kind, WalkEnd::other_kind, first + airport_size, 7},
        {"cut in the next record's head", Bytes(whole.begin(), whole.end() - 3),
         WalkEnd::record_cut_short, first + airport_size, 0},
        {"cut in a sub-record head", Bytes(whole.begin(), whole.begin() + first + 16 + 4),
         WalkEnd::subrecord_cut_short, first + 16, 0},
        {"cut in the position payload",
         Bytes(whole.begin(), whole.begin() + first + 16 + 16 + 8 + 20), WalkEnd::payload_cut_short,
         first + 16 + 16, 0},
        {"cut in the identifier payload", Bytes(whole.begin(), whole.begin() + first + 16 + 8 + 3),
         WalkEnd::payload_cut_short, first + 16, 0},
        {"a record length that stands still", stalls, WalkEnd::record_stalls, first, 0},
        {"a sub-record length that stands still", sub_stalls, WalkEnd::subrecord_stalls, first + 16,
         0},
    };
    for (const Case& c : cases) {
        const WalkReport report = walk_of(c.bytes).report;
        EXPECT_EQ(report.end, c.end) << c.what;
        EXPECT_EQ(report.offset, c.offset) << c.what;
        EXPECT_EQ(report.kind, c.kind) << c.what;
        // None of these files has a chain that runs past its record, so none is stopped by the
        // bound.
        EXPECT_EQ(report.chains_stopped, 0u) << c.what;
    }
}

TEST(FacilityHeader, RejectionNamesTheFirstFieldThatDoesNotMatch) {
    struct Case {
        scenery::HeaderFields fields;
        std::size_t size;
        std::string field;
        std::uint32_t found;
        bool marked;  // the facility format word and signature are there
    };
    scenery::HeaderFields format;
    format.format = 2;
    format.section_marker = 2;  // a later field that does not match either
    scenery::HeaderFields marker;
    marker.section_marker = 2;
    scenery::HeaderFields first;
    first.first_record_offset = 0;
    scenery::HeaderFields signature;
    signature.signature = 0;
    const scenery::HeaderFields zeros{0, 0, 0, 0, 0};  // every field wrong at once
    const Case cases[] = {
        {{}, 100, "length", 100, false},  // cut before the signature
        {{}, 122, "length", 122, true},   // cut just after it
        {format, 168, "format word", 2, false},   {signature, 168, "signature", 0, false},
        {marker, 168, "section marker", 2, true}, {first, 168, "first record offset", 0, true},
        {zeros, 168, "format word", 0, false},    {{}, 0, "length", 0, false},
    };
    for (const Case& c : cases) {
        HeaderRejection rejection;
        ASSERT_TRUE(
            explain_header_rejection(scenery::facility_header(c.fields).data(), c.size, &rejection))
            << c.field;
        EXPECT_EQ(rejection.field, c.field);
        EXPECT_EQ(rejection.found, c.found) << c.field;
        EXPECT_EQ(rejection.facility_marked, c.marked) << c.field << " " << c.size;
    }
    // The ordinary files of an install, of the facility files' file type or
    // not, are never taken for damaged facility files.
    for (const std::string& kind : scenery::ordinary_kinds()) {
        const scenery::Bytes bytes =
            scenery::ordinary_scenery_file(kind, kind == "exclude" ? 130 : 6000, 7);
        HeaderRejection rejection;
        ASSERT_TRUE(explain_header_rejection(
            bytes.data(), std::min<std::size_t>(bytes.size(), facility_header_size), &rejection))
            << kind;
        EXPECT_FALSE(rejection.facility_marked) << kind;
    }
    HeaderRejection none;
    // An accepted header has nothing to explain, so the call returns false.
    EXPECT_FALSE(
        explain_header_rejection(scenery::facility_header().data(), facility_header_size, &none));
}

TEST(DecodePosition, WorkedValuesAndCarries) {
    struct Case {
        const char* what;
        std::int64_t latitude;
        std::int64_t longitude;
        std::int32_t lat_degrees;
        float lat_minutes;
        std::int32_t lon_degrees;
        float lon_minutes;
    };
    const double lat_unit = 1.0 / facility::latitude_factor;  // units per degree
    auto lat = [&](double degrees) { return scenery::latitude_units(degrees); };
    auto lon = [&](double degrees) { return scenery::longitude_units(degrees); };
    // Some 2e-9 degrees inside a whole degree: the minutes round to 60 in
    // single precision.
    const auto below_45 = std::llround(45 * lat_unit) - 1000000;
    const auto above_minus_45 = -below_45;
    const Case cases[] = {
        {"zero", 0, 0, 0, 0.0f, 0, 0.0f},
        {"half a degree south and west", lat(-0.5), lon(-0.5), 0, -30.0f, 0, -30.0f},
        {"47.5 N 122.5 W", lat(47.5), lon(-122.5), 47, 30.0f, -122, -30.0f},
        {"carry up", below_45, lon(10), 45, 0.0f, 10, 0.0f},
        {"carry down", above_minus_45, lon(-10), -45, 0.0f, -10, 0.0f},
    };
    for (const Case& c : cases) {
        // Seeded with 99 so that a decode which never wrote an output could not pass as zero.
        std::int32_t lat_degrees = 99;
        std::int32_t lon_degrees = 99;
        float lat_minutes = 99;
        float lon_minutes = 99;
        decode_position(c.latitude, c.longitude, &lat_degrees, &lat_minutes, &lon_degrees,
                        &lon_minutes);
        EXPECT_EQ(lat_degrees, c.lat_degrees) << c.what;
        EXPECT_EQ(lat_minutes, c.lat_minutes) << c.what;
        EXPECT_EQ(lon_degrees, c.lon_degrees) << c.what;
        EXPECT_EQ(lon_minutes, c.lon_minutes) << c.what;
    }
    // The carry happens only where the minutes round to exactly 60.
    std::int32_t degrees = 0;
    float minutes = 0;
    std::int32_t unused_degrees = 0;
    float unused_minutes = 0;
    decode_position(below_45, 0, &degrees, &minutes, &unused_degrees, &unused_minutes);
    const double exact = static_cast<double>(below_45) * facility::latitude_factor;
    EXPECT_LT(exact, 45.0);
    // Though the exact value is under 45, the float minutes equal 60, which is why the cases above
    // expect 45 degrees and 0.0 minutes rather than 44 and 60.
    EXPECT_EQ(static_cast<float>(std::fmod(exact, 1.0) * 60.0), 60.0f);
}

TEST(DecodePosition, LongitudeFactorIsExact) {
    // 360 / 2^64 is a power-of-two scaling, so ldexp gives it with no rounding and the compare can
    // be exact.
    EXPECT_EQ(facility::longitude_factor, std::ldexp(360.0, -64));
    EXPECT_EQ(facility::latitude_factor, 90.0 / (10001750.0 * 4294967296.0));
}

TEST(DecodeElevation, RoundsHalfUpThenTruncatesTowardZero) {
    struct Case {
        double metres;
        std::int32_t expected;
    };
    // Worked cases of adding 0.5 and then truncating: -3.7 gives -3.2 then -3; -3.0 gives -2.5
    // then -2; -0.4 gives 0.1 then 0; 2.5 gives 3.0 then 3.
    const Case cases[] = {{25.3, 25}, {-3.7, -3}, {2.5, 3},      {0, 0},
                          {-0.4, 0},  {-3.0, -2}, {8848.9, 8849}};
    for (const Case& c : cases)
        EXPECT_EQ(decode_elevation(scenery::altitude_units(c.metres)), c.expected) << c.metres;
    // Values past the 32-bit range saturate at INT32_MAX instead of wrapping.
    EXPECT_EQ(decode_elevation(INT64_MAX), INT32_MAX);
    EXPECT_EQ(decode_elevation(INT64_MIN), INT32_MIN + 1);  // -2^31 + 0.5 truncates up
}

TEST(FacilityRoundTrip, RandomAirportsComeBackAsWritten) {
    // A fixed seed makes the 4000 airports the same on every run, so a failure can be repeated.
    std::mt19937 random(20021);
    std::uniform_real_distribution<double> latitude(-89.99, 89.99);
    std::uniform_real_distribution<double> longitude(-179.99, 179.99);
    std::uniform_int_distribution<int> elevation(-400, 9000);
    std::uniform_int_distribution<int> letter(0, 35);
    std::vector<scenery::Airport> written;
    for (int i = 0; i < 4000; ++i) {
        scenery::Airport airport;
        for (int k = 0; k < 4; ++k) {
            const int l = letter(random);
            // Draws 0..25 map to A..Z and 26..35 map to 0..9, so each identifier is four letters
            // or digits.
            airport.ident.push_back(static_cast<char>(l < 26 ? 'A' + l : '0' + l - 26));
        }
        airport.latitude = latitude(random);
        airport.longitude = longitude(random);
        airport.elevation = elevation(random);
        written.push_back(airport);
    }
    const auto found = airports_of(scenery::facility_file(written));
    ASSERT_EQ(found.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const scenery::Airport& w = written[i];
        const AirportRecord& r = found[i];
        EXPECT_EQ(ident_of(r), w.ident);
        // Degrees plus minutes/60 must come back within 1e-6 degrees of what was written.
        EXPECT_NEAR(r.lat_degrees + r.lat_minutes / 60.0, w.latitude, 1e-6) << w.ident;
        EXPECT_NEAR(r.lon_degrees + r.lon_minutes / 60.0, w.longitude, 1e-6) << w.ident;
        // Degrees and minutes share a sign unless one of them is zero, as the 47.5 N 122.5 W case
        // shows.
        EXPECT_TRUE(r.lat_degrees == 0 || r.lat_minutes == 0 ||
                    (r.lat_degrees < 0) == (r.lat_minutes < 0));
        // Whole metres come back, but for the half-up rounding of negative
        // values, which moves them one metre up.
        EXPECT_EQ(r.elevation_m, w.elevation < 0 ? w.elevation + 1 : w.elevation);
    }
}

}  // namespace
