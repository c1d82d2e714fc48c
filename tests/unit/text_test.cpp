#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using fields = std::vector<std::string_view>;

// UTF-8 of one code point.
std::string u8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        // Three bytes reach up to U+FFFF, which is enough for the loops here. U+3000 becomes E3 80
        // 80.
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(Text, WhiteSpaceIsTheInterpretersSetOf29) {
    int count = 0;
    for (char32_t c = 0; c < 0x10000; ++c) count += is_space(c);
    EXPECT_EQ(count, 29);
    for (char32_t c : {0x09, 0x0D, 0x1C, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                       0x205F, 0x3000})
        EXPECT_TRUE(is_space(c)) << std::hex << c;
    for (char32_t c : {0x08, 0x0E, 0x1B, 0x200B, 0x2060, 0xFEFF, 0x180E}) EXPECT_FALSE(is_space(c)) << std::hex << c;
}

TEST(Text, TrimRemovesEveryWhiteSpaceCharacterAtBothEnds) {
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (!is_space(c)) continue;
        // The character also stands between a and b, where it must survive along with the plain
        // space.
        std::string s = u8(c) + "a " + u8(c) + "b" + u8(c);
        EXPECT_EQ(trim(s), "a " + u8(c) + "b") << std::hex << c;
    }
}

TEST(Text, TrimKeepsTextAndOtherBytes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"RW", "RW"},
        {"\xE3\x80\x80 rw \xC2\xA0", "rw"},
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // U+200B is not white space
        {"\xC2", "\xC2"},                        // a cut sequence is text
        {"x\xE3\x80", "x\xE3\x80"},
        {"\xE9t\xE9 ", "\xE9t\xE9"},  // invalid UTF-8 stays as it is
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, SplitFieldsAtRunsOfWhiteSpace) {
    EXPECT_EQ(split_fields(""), fields{});
    EXPECT_EQ(split_fields(" \t "), fields{});
    EXPECT_EQ(split_fields("  100000    3   tcp    111  portmapper\r"),
              (fields{"100000", "3", "tcp", "111", "portmapper"}));
    // U+0085 and \x1F together form one run, so no empty field appears between b and c.
    EXPECT_EQ(split_fields("a\xE3\x80\x80" "b\xC2\x85\x1F" "c"), (fields{"a", "b", "c"}));
}

TEST(Text, SplitKeepsEmptyPieces) {
    // Empty text gives one empty piece here but no fields in split_fields. Three commas, as in the
    // last case, give four pieces, and the space before b is kept.
    EXPECT_EQ(split("", ','), fields{""});
    EXPECT_EQ(split("a,,b", ','), (fields{"a", "", "b"}));
    EXPECT_EQ(split(",a, b,", ','), (fields{"", "a", " b", ""}));
}

}  // namespace
}  // namespace velmora
