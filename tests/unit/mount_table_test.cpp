#include "core/mount_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using row = std::pair<std::string, std::string>;

std::vector<row> rows(std::string_view listing) {
    std::vector<row> out;
    for (const mount_table_line& l : parse_mount_table(listing))
        out.emplace_back(std::string(l.filesystem), std::string(l.mount_path));
    return out;
}

// What `mount -l|grep 'type nfs'` printed on Debian 12 for a mount table of
// an NFS v3 mount, an NFS v4.2 mount whose export and mount point hold a blank,
// and the NFS server's control file system.
constexpr std::string_view listing =
    "127.0.0.1:/srv/v3 on /mnt/nfs3 type nfs (rw,relatime,vers=3,rsize=1048576,wsize=1048576,namlen=255,hard,"
    "nolock,noacl,proto=tcp,timeo=600,retrans=2,sec=sys,mountaddr=127.0.0.1,mountvers=3,mountport=20048,"
    "mountproto=tcp,local_lock=all,addr=127.0.0.1)\n"
    "127.0.0.1:/srv/v 4 on /mnt/nfs 4 type nfs4 (rw,relatime,vers=4.2,rsize=1048576,wsize=1048576,namlen=255,"
    "hard,proto=tcp,timeo=600,retrans=2,sec=sys,clientaddr=127.0.0.1,local_lock=none,addr=127.0.0.1)\n"
    "nfsd on /proc/fs/nfsd type nfsd (rw,relatime)\n";

TEST(MountTable, ReadsTheSourceAndTheMountPointOfEachLine) {
    EXPECT_EQ(rows(listing), (std::vector<row>{
                                 {"127.0.0.1:/srv/v3", "/mnt/nfs3"},
                                 {"127.0.0.1:/srv/v 4", "/mnt/nfs 4"},
                                 // Deliberate: not an NFS mount, but its line holds
                                 // "type nfs"; kept whole, it matches no mount point.
                                 {"nfsd", "/proc/fs/nfsd type nfsd (rw,relatime)"},
                             }));
}

TEST(MountTable, CutsAsTheSplitAtOnDoes) {
    struct Case {
        std::string_view text;
        std::vector<row> expected;
    } cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"no marker here type nfs (rw)", {}},
        // A mount point holding " on " is cut at it.
        {"s:/e on /mnt/a on b type nfs (rw)", {{"s:/e", "/mnt/a"}}},
        // Pieces do not overlap: " on on " holds one " on " and then "on ".
        {"s on on x type nfs (rw)", {{"s", "on x"}}},
        // The first of the two markers cuts.
        {"s on /m type nfs4  type nfs (rw)", {{"s", "/m"}}},
        {"s on /m type nfs x type nfs4 y", {{"s", "/m"}}},
        // Neither marker: the rest of the line.
        {"s on /m type nfsd (rw)", {{"s", "/m type nfsd (rw)"}}},
        {" on ", {{"", ""}}},
        {"s on /m type nfs", {{"s", "/m type nfs"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace velmora
