#include "core/rpcinfo.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

using row = std::vector<std::string>;

// Order and repeated lines survive the copy, so comparing the result also checks the sequence of
// records.
std::vector<row> rows(std::string_view listing) {
    std::vector<row> out;
    for (const rpcinfo_line& l : parse_rpcinfo(listing))
        out.push_back({std::string(l.program), std::string(l.vers), std::string(l.proto), std::string(l.port),
                       std::string(l.service)});
    return out;
}

// A plain base-10 reader standing in for the interpreter's int().
long long number(std::string_view text) {
    long long value = 0;
    // from_chars accepts a leading minus but no plus sign or leading white space, and its default
    // base 10 reads 0111 as 111. The rows with -5 and 0111 further down need both.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end has to be compared as well, because from_chars stops at the first foreign character
    // without an error: 12x would pass as 12. Empty text, x and numbers too large for long long
    // fail through the error code.
    if (error != std::errc() || end != text.data() + text.size()) throw std::invalid_argument(std::string(text));
    return value;
}

std::string ports(std::string_view listing) { return accept_ports(parse_rpcinfo(listing), number); }

// What `rpcinfo -p|grep -v program` prints on a Debian 12 NFS server.
constexpr std::string_view listing =
    "    100000    4   tcp    111  portmapper\n"
    "    100000    3   udp    111  portmapper\n"
    "    100005    1   udp  47583  mountd\n"
    "    100003    3   tcp   2049  nfs\n"
    "    100227    3   tcp   2049\n"
    "    100021    1   udp  32873  nlockmgr\n"
    "    100021    4   tcp  32874  nlockmgr\n";

TEST(Rpcinfo, ParsesEveryLineInOrderKeepingTheFieldsAsPrinted) {
    EXPECT_EQ(rows(listing), (std::vector<row>{
                                 {"100000", "4", "tcp", "111", "portmapper"},
                                 {"100000", "3", "udp", "111", "portmapper"},
                                 {"100005", "1", "udp", "47583", "mountd"},
                                 {"100003", "3", "tcp", "2049", "nfs"},
                                 {"100227", "3", "tcp", "2049", ""},
                                 {"100021", "1", "udp", "32873", "nlockmgr"},
                                 {"100021", "4", "tcp", "32874", "nlockmgr"},
                             }));
}

// A line with too few or too many fields is dropped without ending the parse. In the last case "3
// 4 udp" has three and "5 6 udp 7 a b" has six, yet the line after them is still returned. When
// the fifth field is absent, the service is empty.
TEST(Rpcinfo, KeepsLinesOfFourOrFiveFieldsOnly) {
    struct Case {
        std::string_view text;
        std::vector<row> expected;
    } cases[] = {
        {"1 2 tcp 111 portmapper", {{"1", "2", "tcp", "111", "portmapper"}}},
        {"1 2 tcp 111", {{"1", "2", "tcp", "111", ""}}},
        {"1 2 tcp", {}},
        {"1 2 tcp 111 portmapper extra", {}},
        {"", {}},
        {"\n\n", {}},
        {"   \t \r", {}},
        {"1\t2\t\ttcp \t 111\tportmapper", {{"1", "2", "tcp", "111", "portmapper"}}},
        {"   1 2 tcp 111 portmapper   ", {{"1", "2", "tcp", "111", "portmapper"}}},
        {"1 2 tcp 111 a\r\n1 2 udp 112 b\r", {{"1", "2", "tcp", "111", "a"}, {"1", "2", "udp", "112", "b"}}},
        // Any of the interpreter's white space separates fields: U+3000, U+00A0, \x1c, \v.
        {"1\xE3\x80\x80" "2\xC2\xA0tcp\x1c" "111\vx", {{"1", "2", "tcp", "111", "x"}}},
        // U+200B is not white space.
        {"1 2 tcp 111\xE2\x80\x8B", {{"1", "2", "tcp", "111\xE2\x80\x8B", ""}}},
        {"\n1 2 tcp 111\n\n3 4 udp\n5 6 udp 7 a b\n8 9 tcp 10 c\n",
         {{"1", "2", "tcp", "111", ""}, {"8", "9", "tcp", "10", "c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(rows(c.text), c.expected) << c.text;
}

TEST(AcceptPorts, EachPortBelowTheRangeOnceInTheOrderOfItsFirstLine) {
    // Of the seven lines, 111 and 2049 repeat and are written once, 47583 and 32874 are covered by
    // the closing range, and 32873 is the highest port that still stands by itself.
    EXPECT_EQ(ports(listing), "111/2049/32873/32874-65535");
    struct Case {
        std::string_view text, expected;
    } cases[] = {
        {"", "32874-65535"},
        {"1 2 tcp 32874 a\n1 2 tcp 40000 b\n", "32874-65535"},
        {"1 2 tcp 2049\n1 2 tcp 111 a\n1 2 udp 2049 b\n", "2049/111/32874-65535"},
        // Duplicates are found by text: the same number written twice is kept twice.
        {"1 2 tcp 111 a\n1 2 tcp 0111 b\n1 2 udp 111 c\n", "111/0111/32874-65535"},
        {"1 2 tcp 0 a\n1 2 tcp -5 b\n", "0/-5/32874-65535"},
    };
    // The last two rows show that the port's own text is written, not the number read from it, and
    // that there is no lower limit: 0 and -5 are listed like other ports below 32874.
    for (const auto& c : cases) EXPECT_EQ(ports(c.text), c.expected) << c.text;
}

TEST(AcceptPorts, ReadsEveryPortBeforeAnyTest) {
    // A bad port after a duplicate and after one above the range still fails.
    std::vector<std::string> asked;
    auto recording = [&](std::string_view port) {
        asked.emplace_back(port);
        return number(port);
    };
    EXPECT_EQ(accept_ports(parse_rpcinfo("a b c 111\na b c 40000\na b c 111\n"), recording), "111/32874-65535");
    // The second 111 is read again although the output names it once, and 40000 is read although
    // the range covers it.
    EXPECT_EQ(asked, (std::vector<std::string>{"111", "40000", "111"}));
    EXPECT_THROW(ports("1 2 tcp 40000 a\n1 2 tcp 111 b\n1 2 tcp 111 c\n1 2 tcp x d\n"), std::invalid_argument);
}

}  // namespace
}  // namespace velmora
