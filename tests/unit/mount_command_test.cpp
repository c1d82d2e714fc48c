/*
 * Checks the mount command line built from a mount_entry: mount_options joins the options,
 * mount_command puts them before the quoted export and mount point, and shell_word quotes a text
 * as one shell word. The tests compare whole strings, so a change in option order or quoting fails
 * them.
 */
#include "core/mount_command.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

mount_entry entry(bool hard) {
    return {"4", "tcp", "1048576", "1048576", hard, "600", "2", "10.0.0.5", "/srv/nfs", "/mnt/nfs"};
}

TEST(MountOptions, HardStandsBeforeTimeoOnlyWhenSet) {
    EXPECT_EQ(mount_options(entry(true)),
              "vers=4,nolock,noacl,proto=tcp,rsize=1048576,wsize=1048576,hard,timeo=600,retrans=2");
    EXPECT_EQ(mount_options(entry(false)),
              "vers=4,nolock,noacl,proto=tcp,rsize=1048576,wsize=1048576,timeo=600,retrans=2");
}

TEST(MountCommand, TheLine) {
    EXPECT_EQ(mount_command(entry(true)),
              "mount -t nfs -o vers=4,nolock,noacl,proto=tcp,rsize=1048576,wsize=1048576,hard,timeo=600,retrans=2 "
              "'10.0.0.5:/srv/nfs' '/mnt/nfs'");
    mount_entry e = entry(false);
    e.vers = "3";
    e.proto = "udp";
    e.rsize = "1024";
    // More than a 64-bit integer holds: the digits must come out as they went in.
    e.wsize = "99999999999999999999999";
    e.timeo = "10";
    e.retrans = "1";
    EXPECT_EQ(mount_command(e),
              "mount -t nfs -o vers=3,nolock,noacl,proto=udp,rsize=1024,wsize=99999999999999999999999,timeo=10,retrans=1 "
              "'10.0.0.5:/srv/nfs' '/mnt/nfs'");
}

TEST(MountCommand, ExportAndMountPoint) {
    struct {
        // The tail is what follows the options. A leading dash gets ./ before it, so mount cannot
        // read the path as an option; " -y" starts with a blank and stays as it is.
        std::string_view server, path, mount_point, tail;
    } cases[] = {
        {"", "", "", "':' ''"},
        {"host", "/a b", "rel/dir", "'host:/a b' 'rel/dir'"},
        {"[::1]", "/x", "/it's", "'[::1]:/x' '/it'\\''s'"},
        // A relative mount point that looks like an option names the same directory.
        {"h", "/x", "-o", "'h:/x' './-o'"},
        {"h", "/x", "--bind", "'h:/x' './--bind'"},
        {"h", "-x", " -y", "'h:-x' ' -y'"},
    };
    for (const auto& c : cases) {
        mount_entry e = entry(false);
        e.server_address = c.server;
        e.nfs_path = c.path;
        e.mount_path = c.mount_point;
        const std::string line = mount_command(e);
        const std::string head = "mount -t nfs -o " + mount_options(e) + " ";
        // Ends the test on a mismatch, since the substr below throws when the line is shorter than
        // head.
        ASSERT_EQ(line.substr(0, head.size()), head);
        EXPECT_EQ(line.substr(head.size()), c.tail) << c.mount_point;
    }
    EXPECT_EQ(remote_export("h", " /p "), "h: /p ");
}

TEST(MountCommand, OptionsEditedByHandStayOneWord) {
    mount_entry e = entry(false);
    // Unquoted, the semicolon would end the command, so the whole option list is quoted; the plain
    // lists above stand bare.
    e.proto = "tcp; touch x";
    EXPECT_EQ(mount_command(e), "mount -t nfs -o "
                                "'vers=4,nolock,noacl,proto=tcp; touch x,rsize=1048576,wsize=1048576,timeo=600,retrans=2' "
                                "'10.0.0.5:/srv/nfs' '/mnt/nfs'");
}

TEST(ShellWord, QuotesEverythingAsOneWord) {
    struct {
        // Inside single quotes the shell takes everything literally but the quote itself, which is
        // written by closing, adding \' and reopening: it's becomes 'it'\''s'.
        std::string_view value, word;
    } cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"a b\tc", "'a b\tc'"},
        {"'", "''\\'''"},
        {"it's \"so\"", "'it'\\''s \"so\"'"},
        {"$(id) `id` ${x} $x", "'$(id) `id` ${x} $x'"},
        {"back\\slash\\", "'back\\slash\\'"},
        {"two\nlines", "'two\nlines'"},
        {"caf\xc3\xa9 * ? [a] ~ # ; | & < > ( )", "'caf\xc3\xa9 * ? [a] ~ # ; | & < > ( )'"},
        {"-n", "'-n'"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_word(c.value), c.word) << c.value;
}

}  // namespace
}  // namespace velmora
