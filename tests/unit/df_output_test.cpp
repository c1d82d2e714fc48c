#include "core/df_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using row = std::vector<std::string>;

std::vector<row> rows(std::string_view output) {
    std::vector<row> out;
    for (const df_line& l : parse_df(output))
        out.push_back({std::string(l.filesystem), std::string(l.type), std::string(l.size), std::string(l.used_size),
                       std::string(l.available_size), std::string(l.used_pre), std::string(l.mount_path)});
    return out;
}

// What `df -B 1 -PT` printed on Debian 12 with three tmpfs stand-ins of NFS
// mounts, one whose source and mount point hold blanks, one whose mount point
// holds " on ".
constexpr std::string_view listing =
    "Filesystem              Type         1-blocks        Used   Available Capacity Mounted on\n"
    "devtmpfs                devtmpfs  12626223104           0 12626223104       0% /dev\n"
    "tmpfs                   tmpfs     25270341632           0 25270341632       0% /dev/shm\n"
    "/dev/vda                ext4     270553174016 17189261312 85556019200      17% /\n"
    "srv:/export/with blank  tmpfs        16777216           0    16777216       0% /tmp/mnt x/a b\n"
    "127.0.0.1:/srv/plain    tmpfs        16777216           0    16777216       0% /tmp/mnt2\n"
    "127.0.0.1:/srv/on       tmpfs        16777216           0    16777216       0% /tmp/on on\n";

TEST(Df, ReadsEveryMountedFileSystemInOrderWithItsColumnsAsPrinted) {
    EXPECT_EQ(rows(listing), (std::vector<row>{
                                 {"devtmpfs", "devtmpfs", "12626223104", "0", "12626223104", "0%", "/dev"},
                                 {"tmpfs", "tmpfs", "25270341632", "0", "25270341632", "0%", "/dev/shm"},
                                 {"/dev/vda", "ext4", "270553174016", "17189261312", "85556019200", "17%", "/"},
                                 {"srv:/export/with blank", "tmpfs", "16777216", "0", "16777216", "0%",
                                  "/tmp/mnt x/a b"},
                                 {"127.0.0.1:/srv/plain", "tmpfs", "16777216", "0", "16777216", "0%", "/tmp/mnt2"},
                                 {"127.0.0.1:/srv/on", "tmpfs", "16777216", "0", "16777216", "0%", "/tmp/on on"},
                             }));
}

TEST(Df, SkipsLinesWithoutASlashOrWithFewerThanSevenFields) {
    struct Case {
        std::string_view text;
        std::vector<row> expected;
    } cases[] = {
        {"", {}},
        {"\n", {}},
        // The heading alone: nothing qualifies.
        {"Filesystem Type 1-blocks Used Available Capacity Mounted on\n", {}},
        // Seven fields but no "/" anywhere.
        {"none tmpfs 1 2 3 4% mnt", {}},
        // A "/" in the source alone is enough; no newline at the end is needed.
        {"a/b t 1 2 3 4% m", {{"a/b", "t", "1", "2", "3", "4%", "m"}}},
        {"/dev/x ext4 1 2 3 /mnt", {}},
        // Exactly seven fields are taken as they are, numbers or not.
        {"/dev/x ext4 - - - - /mnt", {{"/dev/x", "ext4", "-", "-", "-", "-", "/mnt"}}},
        // Every one of the 29 white-space characters separates, not only blanks.
        {"\t/dev/x\vext4\f1\r2\xc2\x85" "3\xe2\x80\xa8" "4%\xe3\x80\x80/mnt  ",
         {{"/dev/x", "ext4", "1", "2", "3", "4%", "/mnt"}}},
        // A line split at "\n" only: a CR stays white space within it.
        {"/a t 1 2 3 4% /m\r\n/b t 5 6 7 8% /n", {{"/a", "t", "1", "2", "3", "4%", "/m"}, {"/b", "t", "5", "6", "7", "8%", "/n"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(c.text), c.expected) << c.text;
}

TEST(Df, ReadsALineOfMoreThanSevenFieldsAroundItsNumbers) {
    struct Case {
        std::string_view text;
        std::vector<row> expected;
    } cases[] = {
        // Inner blanks of the source and the mount point kept, as printed;
        // white space at the end of the line dropped.
        {"h:/a  b   c  nfs 10 20 30 40% /mnt/x  y \t",
         {{"h:/a  b   c", "nfs", "10", "20", "30", "40%", "/mnt/x  y"}}},
        // The first field followed by three numbers and a percentage is the
        // type, even where the mount point holds numbers too.
        {"h:/a b nfs 1 2 3 4% /m 5 6 7 8% z", {{"h:/a b", "nfs", "1", "2", "3", "4%", "/m 5 6 7 8% z"}}},
        // The source is never empty: the type is not the first field.
        {"h:/a 1 2 3 4% b nfs 10 20 30 5% /mnt", {{"h:/a 1 2 3 4% b", "nfs", "10", "20", "30", "5%", "/mnt"}}},
        // No such field, or nothing after the percentage: skipped as before.
        {"h:/a b nfs 1 x 3 4% /m", {}},
        {"h:/a b nfs 1 2 3 4 /m", {}},
        {"h:/a b c nfs 1 2 3 4%", {}},
        {"h:/a b nfs +1 2 3 4% /m", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(c.text), c.expected) << c.text;
}

TEST(Df, ViewsPointIntoTheOutput) {
    const std::string text(listing);
    for (const df_line& l : parse_df(text)) {
        EXPECT_GE(l.filesystem.data(), text.data());
        EXPECT_LE(l.mount_path.data() + l.mount_path.size(), text.data() + text.size());
    }
}

}  // namespace
}  // namespace velmora
