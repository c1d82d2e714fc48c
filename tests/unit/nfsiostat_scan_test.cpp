#include "core/nfsiostat_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/scan_test_classes.hpp"

namespace velmora {
namespace {

using test::classes;
using figures = std::vector<std::string>;
using report = std::vector<std::pair<std::string, figures>>;

template <class Unit>
report scan(std::u32string_view text) {
    const std::vector<Unit> units = test::units_of<Unit>(text);
    report out;
    for (const iostat_piece& piece : scan_nfsiostat(test::view(units), classes())) {
        figures f;
        for (span s : piece.figures) f.push_back(test::text_of(units, s));
        out.emplace_back(test::text_of(units, piece.mount_point), f);
    }
    return out;
}

void expect_scan(std::u32string_view text, const report& expected) {
    test::expect_every_width(text, expected, [](auto unit, std::u32string_view t) { return scan<decltype(unit)>(t); });
}

// What nfsiostat -adp of nfs-utils 2.6.2 prints for one mount on a kernel with
// nine numbers per operation.
constexpr std::u32string_view nine_numbers =
    U"\n"
    U"127.0.0.1:/srv/nfs/home mounted on /mnt/home:\n"
    U"\n"
    U"           ops/s       rpc bklog\n"
    U"           0.439           0.000\n"
    U"\n"
    U"read:              ops/s            kB/s           kB/op         retrans    avg RTT (ms)    avg exe (ms)  avg "
    U"queue (ms)          errors\n"
    U"                   0.046           2.975          64.250     480 (12.0%)           2.000           4.000       "
    U"    1.000       40 (1.0%)\n"
    U"write:             ops/s            kB/s           kB/op         retrans    avg RTT (ms)    avg exe (ms)  avg "
    U"queue (ms)          errors\n"
    U"                   0.014           0.893          64.293        0 (0.0%)           8.000          11.000       "
    U"    2.000        0 (0.0%)\n"
    U"\n"
    U"1000 nfs_readpage() calls read 1000 pages\n";

const figures nine_numbers_figures = {"0.439", "0.000", "0.046", "2.975", "64.250", "480",   "2.000",
                                      "4.000", "0.014", "0.893", "64.293", "0",     "8.000", "11.000"};

TEST(NfsiostatScan, TakesEachFigureFromItsNamedColumn) {
    expect_scan(nine_numbers, {{"/mnt/home", nine_numbers_figures}});
}

TEST(NfsiostatScan, AReportOfManyMountsRepeatsItsHeaders) {
    // Headers the same as before are known without reading them again; the
    // layouts of two kernels alternate, and a row is left out in one mount.
    std::u32string text;
    const std::u32string eight(U"\nsrv:/x mounted on /mnt/eight:\n\n           ops/s       rpc bklog\n"
                               U"           1.000           0.000\n\n"
                               U"read:              ops/s            kB/s           kB/op         retrans    avg RTT "
                               U"(ms)    avg exe (ms)  avg queue (ms)\n"
                               U"                   2.000           3.000           4.000        5 (0.0%)           6.000"
                               U"           7.000           0.000\n");
    report expected;
    for (int i = 0; i < 4; ++i) {
        text += i % 2 ? eight : std::u32string(nine_numbers);
        expected.push_back(i % 2 ? std::pair<std::string, figures>{"/mnt/eight",
                                                                   {"1.000", "0.000", "2.000", "3.000", "4.000", "5",
                                                                    "6.000", "7.000", "", "", "", "", "", ""}}
                                 : std::pair<std::string, figures>{"/mnt/home", nine_numbers_figures});
    }
    expect_scan(text, expected);
}

// A piece of exactly `size` code units: the mount point, its figures, and a
// line of letters to make up the length.
std::u32string piece(std::u32string_view mount, std::u32string_view body, std::size_t size) {
    std::u32string p(U" mounted on ");
    p += mount;
    p += U":\n";
    p += body;
    p += U"\n";
    const std::size_t have = p.size() - 12;
    if (size > have + 1) p += std::u32string(size - have - 1, U'x');
    p += U"\n";
    return p;
}

constexpr std::u32string_view fourteen = U"  1  2  3  4  5  6  7  8  9  10  11  12  13  14  ";
const figures one_to_fourteen = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"};

TEST(NfsiostatScan, WithoutNamedColumnsTakesTheFirstFourteenNumbers) {
    struct Case {
        std::u32string text;
        report expected;
    } cases[] = {
        {U"", {}},
        {U"No NFS mount points were found\n", {}},
        {piece(U"/m", fourteen, 99), {}},
        {piece(U"/m", fourteen, 100), {{"/m", one_to_fourteen}}},
        {piece(U"/m:x", fourteen, 100), {{"/m", one_to_fourteen}}},
        {piece(U"/m", U"  1  2  3", 100), {}},
        // One white space between two numbers: the second is not found.
        {piece(U"/m", U"  0 99" + std::u32string(fourteen), 100),
         {{"/m", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}}}},
        // A number in the mount point is found first.
        {piece(U"/m 0.5 n", fourteen, 100),
         {{"/m 0.5 n", {"0.5", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}}}},
        // Runs of [\d.], whatever they read as.
        {piece(U"/m", U"  .  1.2.3" + std::u32string(fourteen), 100),
         {{"/m", {".", "1.2.3", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}}}},
        // A number needs white space of its own on both sides, line breaks too.
        {piece(U"/m", U"x1 2x\n3\n\n4\n\n5\n\n6\n\n7\n\n8\n\n9\n\n10\n\n11\n\n12\n\n13\n\n14\n\n15\n\n16\n", 100),
         {{"/m", {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}}}},
        // The same mount point twice: both pieces; the map keeps the later.
        {piece(U"/m", fourteen, 100) + piece(U"/m", fourteen, 100), {{"/m", one_to_fourteen}, {"/m", one_to_fourteen}}},
        // White space and digits beyond ASCII, as the classes have them (the
        // white space after the first number is its own, so "1" is not found).
        {piece(U"/m", U"\u3000\u0661\u3000" + std::u32string(fourteen.substr(2)), 100),
         {{"/m", {"\u0661", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}}}},
    };
    for (const Case& c : cases) {
        expect_scan(c.text, c.expected);
    }
}

TEST(NfsiostatScan, NamedColumnsWhereverTheyStand) {
    const figures zeros_for_writes = {"1", "2", "3", "4", "5", "6", "7", "8", "", "", "", "", "", ""};
    struct Case {
        std::u32string body;
        figures expected;  // none: the piece is left out
    } cases[] = {
        // The older layout: tabs, "op/s", a header on the line of its label.
        {U"   op/s\t\trpc bklog\n   1.00 \t   2.00\n"
         U"read:             ops/s\t\t   kB/s\t\t  kB/op\t\tretrans\t\tavg RTT (ms)\tavg exe (ms)\n"
         U"\t\t  3.000 \t  4.000 \t  5.000       6 (0.0%) \t  7.000 \t  8.000\n",
         {"1.00", "2.00", "3.000", "4.000", "5.000", "6", "7.000", "8.000", "", "", "", "", "", ""}},
        {U"ops/s  rpc bklog\n1  2\nread:  avg exe (ms)  kB/op  kB/s  ops/s  avg RTT (ms)  retrans\n8  5  4  3  7  6\n",
         zeros_for_writes},
        {U"read:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n3  4  5  6  7  8\n",
         {"", "", "3", "4", "5", "6", "7", "8", "", "", "", "", "", ""}},
        // The first row of a kind counts.
        {U"ops/s  rpc bklog\n1  2\nread:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n3  4  5  6  7  8\n"
         U"read:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n9  9  9  9  9  9\n",
         zeros_for_writes},
        // A lone blank joins the words of a name; a tab parts them.
        {U"read:  ops/s  kB/s  kB/op  retrans  avg\tRTT (ms)  avg exe (ms)\n3  4  5  6  7  8\n", {}},
        // Left out: a column missing, one value too few, a word, a remark first.
        {U"read:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)\n3  4  5  6  7\n", {}},
        {U"read:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n3  4  5  6  7\n", {}},
        {U"read:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n3  4  n/a  6  7  8\n", {}},
        {U"read:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n(1%)  4  5  6  7  8  9\n", {}},
        {U"read:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n\n3  4  5  6  7  8\n", {}},
        {U"ops/s  rpc bklog\nbusy  2\nread:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n3  4  5  6  7  8\n",
         {}},
        // "read:" names no column here: no row, so the numbers count.
        {U"read:\n" + std::u32string(fourteen), one_to_fourteen},
        {U"reads:  ops/s  kB/s  kB/op  retrans  avg RTT (ms)  avg exe (ms)\n" + std::u32string(fourteen),
         one_to_fourteen},
    };
    for (const Case& c : cases) {
        report expected;
        if (!c.expected.empty()) expected.emplace_back("/m", c.expected);
        expect_scan(piece(U"/m", c.body, std::max<std::size_t>(100, c.body.size() + 20)), expected);
    }
}

TEST(NfsiostatScan, AHeaderOnTheLastLineHasNoValues) {
    expect_scan(U" mounted on /m:\n" + std::u32string(fourteen) + U"\n" + std::u32string(100, U'x') + U"\nread:  ops/s",
                {});
}

}  // namespace
}  // namespace velmora
