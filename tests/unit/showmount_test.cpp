#include "core/showmount.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using pair = std::pair<std::string, std::string>;

std::vector<pair> exports(std::string_view joined) {
    std::vector<pair> out;
    for (const showmount_export& e : parse_showmount(joined)) out.emplace_back(e.path, e.limit_address);
    return out;
}

TEST(ShowmountFailure, TestsTheTextsInTheirOrderAnywhereInTheJoinedOutput) {
    using f = showmount_failure;
    struct Case {
        std::string_view joined;
        showmount_failure expected;
    } cases[] = {
        // What showmount, the runner and the two shells print here.
        {"\nclnt_create: RPC: Unable to receive\n", f::unreachable},
        {"\nclnt_create: RPC: Port mapper failure - Unable to receive: errno 111 (Connection refused)\n",
         f::unreachable},
        {"\nTimed out", f::unreachable},
        {"\nbash: showmount: command not found\n", f::tool_missing},
        {"\n/bin/sh: line 1: showmount: command not found\n", f::tool_missing},
        {"\n/bin/sh: 1: showmount: not found\n", f::tool_missing},
        // The connection failure is tested first.
        {"Timed out\nbash: showmount: command not found", f::unreachable},
        {"/bin/sh: 1: showmount: not found\nUnable to receive", f::unreachable},
        // Case-sensitive, and found in the standard output as well.
        {"timed out\nunable to receive\nCommand Not Found", f::none},
        {"Unable to receive\n", f::unreachable},
        {"/srv/a 127.0.0.1\n\n", f::none},
        {"", f::none},
        {"\n", f::none},
        // Another tool that the shell cannot find is not showmount.
        {"\n/bin/sh: 1: rpcinfo: not found\n", f::none},
    };
    for (const auto& c : cases) EXPECT_EQ(showmount_failure_of(c.joined), c.expected) << c.joined;
}

TEST(ShowmountParse, KeepsLinesOfExactlyTwoFieldsInOrder) {
    struct Case {
        std::string_view joined;
        std::vector<pair> expected;
    } cases[] = {
        {"/srv/a 127.0.0.1\n/srv/b 10.0.0.0/8,192.168.1.2\n\n",
         {{"/srv/a", "127.0.0.1"}, {"/srv/b", "10.0.0.0/8,192.168.1.2"}}},
        {"", {}},
        {"\n", {}},
        {"  \t\n \r\n", {}},
        // A path with a blank, a line of one field, three fields: skipped.
        {"/srv/with blank *\n/srv/alone\n/a b c\n/srv/ok *\n", {{"/srv/ok", "*"}}},
        // Trimmed at both ends, split at runs of any of the interpreter's white space.
        {"   /srv/a\t\t 127.0.0.1  \r\n", {{"/srv/a", "127.0.0.1"}}},
        {"/srv/a\xE3\x80\x80*", {{"/srv/a", "*"}}},
        {"/srv/a\xC2\xA0*\x1c", {{"/srv/a", "*"}}},
        // U+200B is no white space.
        {"/srv/a\xE2\x80\x8B*", {}},
        // Two identical lines give two entries; nothing is merged or sorted.
        {"/z *\n/a *\n/z *\n", {{"/z", "*"}, {"/a", "*"}, {"/z", "*"}}},
        // A line of the error output counts like any other.
        {"\nerror: something", {{"error:", "something"}}},
        {"/srv/a 127.0.0.1\nclnt_create: RPC: Unable to receive", {{"/srv/a", "127.0.0.1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(exports(c.joined), c.expected) << c.joined;
}

}  // namespace
}  // namespace velmora
