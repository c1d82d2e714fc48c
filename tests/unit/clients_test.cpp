/*
 * Checks which strings is_client takes as one client of an export, and how a list of them is read.
 * The accepted and refused tables are run one string at a time, and a failure prints its string.
 * The last test ties is_client_list to split_clients: blanks part the clients, and one refused
 * client refuses the whole list.
 */
#include "core/clients.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(Clients, EveryFormOfExports5) {
    const char* accepted[] = {
        "*",
        // hosts
        "localhost", "nfs-client.example.com", "host_1.lan", "a", "0x7f", "1host",
        // addresses
        "10.0.0.1", "0.0.0.0", "255.255.255.255", "::1", "::", "fd00::1", "2001:db8:0:0:0:0:0:1",
        "2001:DB8::8:800:200C:417A", "::ffff:192.0.2.1", "1::", "1:2:3:4:5:6:7:8",
        // networks
        "192.168.1.0/24", "10.0.0.0/8", "0.0.0.0/0", "10.0.0.0/32", "10.0.0.0/255.255.252.0",
        "10.0.0.0/255.255.255.255", "10.0.0.0/0.0.0.0", "fd00::/8", "2001:db8::/128", "::/0",
        // netgroups
        "@trusted", "@lab.hosts-2", "@_g",
        // patterns
        "*.example.com", "host?.lan", "web[0-9].lan", "db[!a-c]x", "db[^ab].lan", "192.168.1.*", "*x*",
    };
    for (const char* client : accepted) EXPECT_TRUE(is_client(client)) << client;
}

TEST(Clients, WhatWouldChangeTheLineOrWidenTheExportIsRefused) {
    const char* refused[] = {
        "", "$(id)", "10.0.0.1(", "\"", "'x'", "a,b", "a=b", "rw=1", "#c", "a\\b", "a b", "(rw)",
        "*(rw,no_root_squash,insecure)", "-o", "-", "-host", "h\tx", "caf\xc3\xa9", "h\xc2\xa0x",
        // not whole addresses, or not addresses at all
        "10.0.0", "10.0.0.256", "010.0.0.1", "1.2.3.4.5", "999.1.1.1", "1..2", "a..b", ".a", "a.",
        ":::", "1:::2", "1::2::3", ":1", "1:", "12345::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7::8", "g::1",
        "fe80::1%eth0", "[::1]", "::1.2.3", "1.2.3.4::",
        // networks that are not
        "10.0.0.0/33", "10.0.0.0/", "/24", "10.0.0.0/024", "10.0.0.0/255.0.255.0", "10.0.0.0/255.255.255.1",
        "fd00::/129", "fd00::/ffff::", "10.0.0.*/24", "a.lan/24", "10.0.0.0/24/8", "gss/krb5",
        // netgroups and patterns that are not
        "@", "@-x", "@a b", "@a*", "a[", "a[]", "a[!]", "a]", "a[b", "[a-z", "*[(]",
    };
    for (const char* client : refused) EXPECT_FALSE(is_client(client)) << client;
}

TEST(Clients, AtMost255Bytes) {
    // Puts a dot at positions 59, 119, 179 and 239, so the labels are 59, 59, 59, 59 and 15 bytes
    // long, within the 63 that DNS allows, and the total alone is at its limit.
    std::string name;
    while (name.size() < 255) name += name.empty() ? "a" : (name.size() % 60 == 59 ? "." : "b");
    ASSERT_EQ(name.size(), 255u);
    EXPECT_TRUE(is_client(name));
    EXPECT_FALSE(is_client(name + "c"));
    EXPECT_FALSE(is_client(std::string(2000, 'a')));
}

TEST(Clients, AListIsBlankSeparated) {
    EXPECT_TRUE(is_client_list(""));
    EXPECT_TRUE(is_client_list("10.0.0.1"));
    EXPECT_TRUE(is_client_list("10.0.0.1 10.0.0.2   *.lan @g"));
    EXPECT_TRUE(is_client_list(" 10.0.0.1 "));
    EXPECT_FALSE(is_client_list("10.0.0.1 10.0.0.2("));
    EXPECT_FALSE(is_client_list("*(rw,no_root_squash,insecure) 10.0.0.1"));
    // A tab does not part clients: the text stays one piece, as split_clients shows below, and
    // that piece is no client.
    EXPECT_FALSE(is_client_list("10.0.0.1\t10.0.0.2"));
    EXPECT_FALSE(is_client_list("10.0.0.1,10.0.0.2"));

    using list = std::vector<std::string_view>;
    EXPECT_EQ(split_clients(""), list{});
    EXPECT_EQ(split_clients("   "), list{});
    EXPECT_EQ(split_clients(" a  b c "), (list{"a", "b", "c"}));
    EXPECT_EQ(split_clients("a\tb"), list{"a\tb"});
}

}  // namespace
}  // namespace velmora
