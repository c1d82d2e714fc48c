/*
 * Checks file sizes and bounded reads on a temporary file, and that a bad descriptor raises
 * os_error with its errno.
 */
#include "core/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velmora {
namespace {

unique_fd file_holding(const std::string& content) {
    // mkstemp overwrites the X's, so the name must be a writable array. Once unlinked, the file
    // lives until its descriptor is closed.
    char name[] = "/tmp/velmora-files-test-XXXXXX";
    unique_fd fd(::mkstemp(name));
    ::unlink(name);
    write_all(fd.get(), content);
    return fd;
}

TEST(Files, AReadStopsAtTheSizeItWasGiven) {
    unique_fd fd = file_holding("done\n");
    const std::size_t size = file_size(fd.get());
    EXPECT_EQ(size, 5u);
    write_all(fd.get(), "written later\n");
    // Reads from byte 0, though the writes left the offset at the end.
    EXPECT_EQ(read_prefix(fd.get(), size), "done\n");
    EXPECT_EQ(read_prefix(fd.get(), 0), "");
    EXPECT_EQ(read_prefix(fd.get(), 100), "done\nwritten later\n");  // shorter than asked
    EXPECT_EQ(read_all(fd.get()), "done\nwritten later\n");
}

TEST(Files, TheSizeOfAClosedDescriptorIsAnError) {
    try {
        file_size(-1);
        FAIL() << "no error";
    } catch (const os_error& e) {
        EXPECT_EQ(e.error, EBADF);
    }
}

}  // namespace
}  // namespace velmora
