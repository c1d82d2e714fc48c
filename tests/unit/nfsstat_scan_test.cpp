#include "core/nfsstat_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/unit/scan_test_classes.hpp"

namespace velmora {
namespace {

using test::classes;
using counters = std::vector<std::pair<std::string, std::string>>;
using report = std::vector<std::pair<std::string, counters>>;

// What the action makes of the groups: each key with its blanks made "_",
// each counter under its name ("other" for "null") with the text of its value.
template <class Unit>
report scan(std::u32string_view text) {
    const std::vector<Unit> units = test::units_of<Unit>(text);
    report out;
    for (const nfsstat_group& group : scan_nfsstat(test::view(units), classes())) {
        std::string key = test::text_of(units, group.label);
        for (char& c : key)
            if (c == ' ') c = '_';
        counters values;
        for (const nfsstat_counter& counter : group.counters)
            values.emplace_back(counter.null ? "other" : test::text_of(units, counter.name),
                                test::text_of(units, counter.value));
        out.emplace_back(key, values);
    }
    return out;
}

// The same report from units of every width the text fits.
void expect_scan(std::u32string_view text, const report& expected) {
    test::expect_every_width(text, expected, [](auto unit, std::u32string_view t) { return scan<decltype(unit)>(t); });
}

TEST(NfsstatScan, ReadsTheToolsReportGroupByGroup) {
    expect_scan(U"nfs v3 server        total:     3190 \n"
                U"------------- ------------- --------\n"
                U"nfs v3 server         null:        2 \n"
                U"nfs v3 server      getattr:      112 \n"
                U"\n"
                U"nfs v4 servop        total:    33354 \n"
                U"------------- ------------- --------\n"
                U"nfs v4 servop       access:     1098 \n",
                {{"nfs_v3_server", {{"total", "3190"}, {"other", "2"}, {"getattr", "112"}}},
                 {"nfs_v4_servop", {{"total", "33354"}, {"access", "1098"}}}});
}

TEST(NfsstatScan, KeepsFirstPlacesAndLastValues) {
    struct Case {
        std::u32string_view text;
        report expected;
    } cases[] = {
        {U"", {}},
        {U"nothing to count\n", {}},
        {U"nfs v3 server null: 1\nnfs v3 server getattr: 2\nnfs v3 server other: 3\nnfs v3 server null: 4\n",
         {{"nfs_v3_server", {{"other", "4"}, {"getattr", "2"}}}}},
        {U"nfs v3 server other: 1\nnfs v3 server null: 2\n", {{"nfs_v3_server", {{"other", "2"}}}}},
        {U"nfs v3 client read: 1\nnfs v4 client read: 2\nnfs v3 client write: 3\nnfs v3 client read: 4\n",
         {{"nfs_v3_client", {{"read", "4"}, {"write", "3"}}}, {"nfs_v4_client", {{"read", "2"}}}}},
        // One key from two labels: a blank and "_" are alike in keys.
        {U"nfs v3  x a: 1\nnfs v3 _x b: 2\nnfs v3  x a: 3\n", {{"nfs_v3__x", {{"a", "3"}, {"b", "2"}}}}},
        {U"nfs\tv3\tserver total: 1\n", {{"nfs\tv3\tserver", {{"total", "1"}}}}},
        // The text as a whole: a match runs over line breaks.
        {U"nfs v3 server\ntotal:\n5\n", {{"nfs_v3_server", {{"total", "5"}}}}},
        {U"nfs v4\nclient total: 5\n", {{"nfs_v4\nclient", {{"total", "5"}}}}},
    };
    for (const Case& c : cases) {
        expect_scan(c.text, c.expected);
    }
}

TEST(NfsstatScan, FindsOnlyWhatTheExpressionMatches) {
    struct Case {
        std::u32string_view text;
        report expected;
    } cases[] = {
        {U"nfs v12 server total: 5\n", {}},
        {U"NFS v3 server total: 5\n", {}},
        {U"nfs v3 server total : 5\n", {}},
        {U"nfsv3 server total: 5\n", {}},
        {U"nfs v3server total: 5\n", {}},
        {U"nfs v3 server total:5\n", {}},
        {U"nfs v3 server total: \n", {}},
        {U"nfs v3 server total: 007\n", {{"nfs_v3_server", {{"total", "007"}}}}},
        // Every match begins with its own label; what lies between is passed over.
        {U"nfs v3 server total: 5 null: 3\n", {{"nfs_v3_server", {{"total", "5"}}}}},
        {U"xnfs v4 client total: 5\n", {{"nfs_v4_client", {{"total", "5"}}}}},
        {U"nfs nfs v3 a b: 1 nfs v4 c d: 2", {{"nfs_v3_a", {{"b", "1"}}}, {"nfs_v4_c", {{"d", "2"}}}}},
        {U"nfs v3 a b: 12nfs v3 a c: 3", {{"nfs_v3_a", {{"b", "12"}, {"c", "3"}}}}},
        // A label the same as the one before, up to more letters, is another.
        {U"nfs v3 server a: 1\nnfs v3 serverx b: 2\n", {{"nfs_v3_server", {{"a", "1"}}}, {"nfs_v3_serverx", {{"b", "2"}}}}},
        {U"nfs v3 s a: 1\nnfs v3 s ab: 2\nnfs v3 s a: 3\nnfs v3 s a:: 4\n", {{"nfs_v3_s", {{"a", "3"}, {"ab", "2"}}}}},
        {U"nfs v3 s a: 1\nnfs v3 s b: 2\nnfs v3 s a: 3\nnfs v3 s bc: 4\n",
         {{"nfs_v3_s", {{"a", "3"}, {"b", "2"}, {"bc", "4"}}}}},
    };
    for (const Case& c : cases) {
        expect_scan(c.text, c.expected);
    }
}

TEST(NfsstatScan, AsksTheClassesBeyondTheTable) {
    // U+3000 is white space, U+0663 a digit and U+4E00 a letter to these
    // classes, as to a 3.x interpreter; U+2003 is none of them here.
    expect_scan(U"nfs\u3000v\u0663 \u4E00 total:\u3000\u0661\u0662\nnfs\u2003v3 server total: 1\n",
                {{"nfs\u3000v\u0663_\u4E00", {{"total", "\u0661\u0662"}}}});
    expect_scan(U"nfs v3 caf\u00e9 total:\u00a01\n", {{"nfs_v3_caf\u00e9", {{"total", "1"}}}});
}

TEST(NfsstatScan, RepeatedReportsGiveTheLastValues) {
    std::u32string text;
    for (int round = 0; round < 3; ++round)
        for (const char32_t* line : {U"nfs v3 server total: ", U"nfs v3 server null: ", U"nfs v4 client read: "}) {
            text += line;
            text += static_cast<char32_t>('0' + round);
            text += U" \n";
        }
    expect_scan(text, {{"nfs_v3_server", {{"total", "2"}, {"other", "2"}}}, {"nfs_v4_client", {{"read", "2"}}}});
}

}  // namespace
}  // namespace velmora
