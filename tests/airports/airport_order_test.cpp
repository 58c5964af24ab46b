/*
 * Tests the identifier comparison and the linked-list sort of airport records. compare_idents is
 * checked against fixed cases and against a byte-at-a-time reference on random bytes.
 * sort_airports is checked on lists built by TestList. Each of those records carries its starting
 * index in elevation_m, so the order of equal identifiers and the reported places can be traced
 * after the sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "airports/airport_order.h"

namespace {

// Records for a test, linked in the order given.
struct TestList {
    // The next pointers point into this vector, which is never resized after construction, so the
    // list is valid only through this object.
    std::vector<AirportRecord> records;
    AirportRecord* head = nullptr;

    explicit TestList(const std::vector<std::string>& idents) : records(idents.size()) {
        for (std::size_t i = 0; i < idents.size(); ++i) {
            records[i] = AirportRecord{};
            std::memcpy(records[i].ident.data(), idents[i].data(),
                        std::min<std::size_t>(idents[i].size(), 4));
            // The starting index, read back after the sort to show where each record came from.
            records[i].elevation_m = static_cast<std::int32_t>(i);
            records[i].next = i + 1 < idents.size() ? &records[i + 1] : nullptr;
        }
        head = idents.empty() ? nullptr : &records[0];
    }

    // The sorted identifiers; each record's place before the sort is
    // checked on the way (the list was built in `records` order).
    std::vector<std::string> sorted() {
        std::vector<std::uint32_t> places;
        // For each position in the sorted list, places receives the index in records of the record
        // now there.
        sort_airports(&head, static_cast<std::uint32_t>(records.size()), &places);
        EXPECT_EQ(places.size(), records.size());
        std::vector<std::string> idents;
        // The size bound stops the walk one node past the record count, so links that loop end the
        // walk and show as a size mismatch.
        for (AirportRecord* r = head; r != nullptr && idents.size() <= records.size();
             r = r->next) {
            if (idents.size() < places.size()) {
                EXPECT_EQ(r, &records[places[idents.size()]]);
            }
            idents.emplace_back(r->ident.data());
        }
        return idents;
    }
};

int compare(const char* a, const char* b) {
    TestList list({a, b});
    const AirportRecord* left = &list.records[0];
    const AirportRecord* right = &list.records[1];
    // compare_idents takes pointers to record pointers, in the shape of a qsort comparator.
    return compare_idents(&left, &right);
}

TEST(CompareIdents, CaseFoldedByteOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // ASCII upper-case letters fold to lower case before an unsigned byte compare, and an
    // identifier that begins a longer one sorts first. A_B precedes aab because '_' (0x5F) is
    // below 'a' (0x61).
    const Case cases[] = {
        {"KJF", "KJFK", -1},
        {"kjfk", "KJFK", 0},
        {"0A7", "A00", -1},
        {"A_B", "AAB", -1},
        {"A_B", "aab", -1},
        {"ZZZZ", "a", 1},
        {"", "0", -1},
        {"", "", 0},
        {"[", "a", -1},    // '[' is 0x5B: below the folded letters, above the upper-case ones
        {"\xE9", "z", 1},  // bytes above 0x7F compare as unsigned
        // 0xC1-0xDA are letters in Latin-1 but not folded: unsigned bytes,
        // above every ASCII byte, below their lower-case forms.
        {"\xC1", "A", 1},
        {"\xC1", "\xE0", -1},
        {"\xDA", "\xE1", -1},
        {"\xC1\xC1", "\xC1\xDA", -1},
    };
    for (const Case& c : cases) {
        const int result = compare(c.a, c.b);
        // Only the sign is compared, and the swapped pair must give the opposite sign.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        const int reverse = compare(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// The ordering, one byte at a time: the reference the fast comparison must
// agree with.
int reference_order(const std::array<char, 8>& a, const std::array<char, 8>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned x = static_cast<unsigned char>(a[i]);
        unsigned y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return x < y ? -1 : 1;
        // A terminator in both ends the comparison. A terminator in only one sorts that one first,
        // since 0 is below every other byte.
        if (x == 0) return 0;
    }
    return 0;
}

TEST(CompareIdents, AgreesWithByteByByteOrderOnAnyBytes) {
    std::mt19937 random(11);
    const char alphabet[] = {'\0', 'A', 'Z',    'a',    'z',    '@',    '[',    '`',    '{',
                             '0',  '_', '\x7F', '\x80', '\xC1', '\xDA', '\xE0', '\xFA', '\xFF'};
    for (int round = 0; round < 200000; ++round) {
        AirportRecord left{};
        AirportRecord right{};
        // Bytes after a terminator are not always zero: they must not count.
        for (std::size_t i = 0; i < 8; ++i) {
            left.ident[i] = alphabet[random() % sizeof alphabet];
            // About one byte in four is drawn afresh and the rest are copied from left, so shared
            // prefixes and equal identifiers occur often.
            right.ident[i] =
                random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : left.ident[i];
        }
        const AirportRecord* l = &left;
        const AirportRecord* r = &right;
        const int fast = compare_idents(&l, &r);
        // ASSERT stops the test at the first disagreement instead of reporting up to 200,000
        // failures.
        ASSERT_EQ((fast > 0) - (fast < 0), reference_order(left.ident, right.ident))
            << testing::PrintToString(left.ident) << " vs " << testing::PrintToString(right.ident);
    }
}

TEST(SortAirports, EmptyAndSingleLists) {
    TestList empty({});
    EXPECT_TRUE(empty.sorted().empty());
    EXPECT_EQ(empty.head, nullptr);

    TestList one({"KSEA"});
    EXPECT_EQ(one.sorted(), std::vector<std::string>{"KSEA"});
    EXPECT_EQ(one.head->next, nullptr);
}

TEST(SortAirports, EqualIdentifiersKeepTheirOrderInTheList) {
    // The list is built by prepending: its order is latest found first,
    // and that is the order equal identifiers keep.
    std::mt19937 random(3);
    std::vector<std::string> idents;
    // KJFk and KJFK both fold to kjfk, so 3000 records share one key and the EGLL/egll mix shares
    // another.
    for (int i = 0; i < 3000; ++i) idents.push_back(std::string("KJF") + "kK"[random() % 2]);
    for (int i = 0; i < 500; ++i) idents.push_back(i % 2 == 0 ? "EGLL" : "egll");
    std::shuffle(idents.begin(), idents.end(), random);
    TestList list(idents);
    list.sorted();
    std::int32_t last_place = -1;
    std::string last_ident;
    for (const AirportRecord* r = list.head; r != nullptr; r = r->next) {
        std::string folded = r->ident.data();
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (folded == last_ident) {
            // Within a run of equal folded identifiers the starting index must rise, showing that
            // the sort keeps list order among equals.
            EXPECT_GT(r->elevation_m, last_place) << folded;  // the record's place in the list
        }
        last_ident = folded;
        last_place = r->elevation_m;
    }
}

TEST(SortAirports, ManyRecordsWithDuplicatesAllStay) {
    TestList list({"KJFK", "kjfk", "KJF", "0A7", "A00", "EGLL", "KJFK", "A_B"});
    const auto sorted = list.sorted();
    ASSERT_EQ(sorted.size(), 8u);
    EXPECT_EQ(sorted[0], "0A7");
    EXPECT_EQ(sorted[1], "A00");
    EXPECT_EQ(sorted[2], "A_B");
    EXPECT_EQ(sorted[3], "EGLL");
    EXPECT_EQ(sorted[4], "KJF");
    // The three KJFK and kjfk records are equal once folded, so only their membership is checked
    // here.
    for (int i = 5; i < 8; ++i)
        EXPECT_TRUE(sorted[i] == "KJFK" || sorted[i] == "kjfk") << sorted[i];

    std::mt19937 random(7);
    std::vector<std::string> idents;
    for (int i = 0; i < 5000; ++i) {
        std::string ident;
        for (int k = 0; k < 1 + static_cast<int>(random() % 4); ++k)
            ident.push_back("AbC0z_9"[random() % 7]);
        idents.push_back(ident);
    }
    TestList big(idents);
    const auto big_sorted = big.sorted();
    ASSERT_EQ(big_sorted.size(), idents.size());
    for (std::size_t i = 1; i < big_sorted.size(); ++i) {
        // Each neighbouring pair must be in order under compare; an equal pair gives 0.
        EXPECT_LE(compare(big_sorted[i - 1].c_str(), big_sorted[i].c_str()), 0) << i;
    }
    EXPECT_EQ(big.records.size(), idents.size());
}

}  // namespace
