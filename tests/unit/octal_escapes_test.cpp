#include "core/octal_escapes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(OctalEscapes, DecodesTheKernelsEscapesOfAMountPoint) {
    struct Case {
        std::string_view text;
        std::string expected;
    } cases[] = {
        {"/mnt/plain", "/mnt/plain"},
        {"", ""},
        {"/mnt/with\\040blank", "/mnt/with blank"},
        {"/mnt/tab\\011line\\012end", "/mnt/tab\tline\nend"},
        {"/mnt/back\\134slash", "/mnt/back\\slash"},
        {"\\040\\040", "  "},
        // An escaped backslash is not read again with what follows it.
        {"/a\\134040", "/a\\040"},
        // The whole byte range, UTF-8 left as it is.
        {"\\000\\377", std::string("\0\xFF", 2)},
        {"/caf\xC3\xA9\\040x", "/caf\xC3\xA9 x"},
        // Anything else stays: too few digits, a digit beyond 7, a value beyond a byte.
        {"/a\\04", "/a\\04"},
        {"/a\\04x", "/a\\04x"},
        {"/a\\048", "/a\\048"},
        {"/a\\400", "/a\\400"},
        {"/a\\", "/a\\"},
        {"\\\\040", "\\ "},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_octal_escapes(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace velmora
