#include "core/mount_point.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"

namespace velmora {
namespace {

TEST(MountPoint, NormalisesAsNormpathOfTheJoinedPathWithOneLeadingSlash) {
    struct Case {
        std::string_view path, cwd, expected;
    } cases[] = {
        {"/mnt/data", "/w", "/mnt/data"},
        {"/mnt/data/", "/w", "/mnt/data"},
        {"/mnt//data///", "/w", "/mnt/data"},
        {"/mnt/./data/.", "/w", "/mnt/data"},
        {"/mnt/x/../data", "/w", "/mnt/data"},
        {"/..", "/w", "/"},
        {"/../../mnt", "/w", "/mnt"},
        {"/", "/w", "/"},
        // normpath keeps exactly two leading slashes; a mount point never has them.
        {"//mnt/data", "/w", "/mnt/data"},
        {"///mnt/data", "/w", "/mnt/data"},
        // Relative paths are joined to the working directory first.
        {"data", "/w/box", "/w/box/data"},
        {"./data/", "/w/box", "/w/box/data"},
        {"../data", "/w/box", "/w/data"},
        {"../../../data", "/w/box", "/data"},
        {"", "/w/box", "/w/box"},
        {"data", "/", "/data"},
        {"data", "/w/box/", "/w/box/data"},
        // Blanks and other bytes are path text like any other.
        {"/mnt/a b /", "/w", "/mnt/a b "},
        {"/mnt/caf\xc3\xa9/", "/w", "/mnt/caf\xc3\xa9"},
        // A working directory that is not absolute stays relative.
        {"a/../..", "", ".."},
        {"a/..", "", "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normal_mount_point(c.path, c.cwd), c.expected) << c.path << " in " << c.cwd;
        // A path is taken as normal exactly when normalising leaves it as it is.
        EXPECT_EQ(is_normal_mount_point(c.path), normal_mount_point(c.path, "/w") == c.path) << c.path;
    }
}

TEST(MountPointNormaliser, JoinsOnlyARelativePathToTheWorkingDirectory) {
    mount_point_normaliser normal;
    EXPECT_EQ(normal("/mnt//a/"), "/mnt/a");
    EXPECT_EQ(normal("rel/./b/"), normal_mount_point("rel/b", current_dir()));
    EXPECT_EQ(normal("//x"), "/x");
}

}  // namespace
}  // namespace velmora
