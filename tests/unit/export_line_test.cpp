/*
 * Pins the text of an exports line: the path, a blank, then each client with the same option group
 * directly behind it. export_path writes bytes that would break the line as octal escapes, while
 * export_line turns line breaks in its other fields into blanks, so a share stays on one line.
 * Control-character detection and the matching and printing of allowed values are tested here too.
 */
#include "core/export_line.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/allowed_values.hpp"

namespace velmora {
namespace {

export_entry entry(std::string_view path, std::string_view client) {
    return {path, client, "rw", "sync", "all_squash", "998", "997"};
}

TEST(ExportLine, FillsTheTemplate) {
    EXPECT_EQ(export_line(entry("/srv/backup", "192.168.1.0/24")),
              "/srv/backup 192.168.1.0/24(rw,sync,all_squash,no_subtree_check,anonuid=998,anongid=997)");
    EXPECT_EQ(export_line({"/d", "h", "ro", "async", "root_squash", "0", "0"}),
              "/d h(ro,async,root_squash,no_subtree_check,anonuid=0,anongid=0)");
}

TEST(ExportLine, EveryClientGetsTheOptionsWithoutBlankBeforeThem) {
    const std::string options = "(rw,sync,all_squash,no_subtree_check,anonuid=998,anongid=997)";
    // With no client, the options follow the path's blank directly, without a name before them.
    EXPECT_EQ(export_line(entry("/d", "")), "/d " + options);
    EXPECT_EQ(export_line(entry("/d", "   ")), "/d " + options);
    EXPECT_EQ(export_line(entry("/d", "*")), "/d *" + options);
    EXPECT_EQ(export_line(entry("/d", "10.0.0.1 10.0.0.2 *.lan")),
              "/d 10.0.0.1" + options + " 10.0.0.2" + options + " *.lan" + options);
    // A store edited by hand: runs of blanks part clients as exportfs would.
    EXPECT_EQ(export_line(entry("/d", " a   b ")), "/d a" + options + " b" + options);
}

// Each escape is a backslash and the byte's three octal digits: a blank is 0x20, so \040. The
// backslash is escaped too, or a path holding the four characters \040 would read back as a blank.
TEST(ExportPath, EscapesWhatWouldSplitEndOrCommentTheLine) {
    struct {
        std::string_view path, written;
    } cases[] = {
        {"/srv/a b", "/srv/a\\040b"},
        {"/srv/t\tx", "/srv/t\\011x"},
        {"/srv/n\nx", "/srv/n\\012x"},
        {"/srv/r\rx", "/srv/r\\015x"},
        {"/srv/back\\slash", "/srv/back\\134slash"},
        {"/srv/end\\", "/srv/end\\134"},  // would join the next line
        {"/srv/h#x", "/srv/h\\043x"},
        {"/srv/q\"x", "/srv/q\\042x"},
        {"/srv/del\x7f", "/srv/del\\177"},
        {"/srv/\x01", "/srv/\\001"},
        // Everything else stays: UTF-8 (U+00E9, U+00A0, U+3000), quotes, parentheses.
        {"/srv/\xc3\xa9\xc2\xa0\xe3\x80\x80", "/srv/\xc3\xa9\xc2\xa0\xe3\x80\x80"},
        {"/srv/it's(x),y=z*", "/srv/it's(x),y=z*"},
    };
    for (const auto& c : cases) EXPECT_EQ(export_path(c.path), c.written) << c.path;
}

TEST(ExportLine, EveryShareIsExactlyOneLine) {
    // The break inside the client field parts host from other, and the trailing ones vanish; the
    // break in the mode becomes a blank.
    const std::string line = export_line({"/p\na", "host\nother\r\t", "r\nw", "sync", "all_squash", "1", "2"});
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    const std::string options = "(r w,sync,all_squash,no_subtree_check,anonuid=1,anongid=2)";
    EXPECT_EQ(line, "/p\\012a host" + options + " other" + options);
}

TEST(ControlCharacters, C0DeleteAndC1) {
    EXPECT_FALSE(has_control_character("/srv/a b\xc3\xa9\xe3\x80\x80\xc2\xa0"));
    EXPECT_FALSE(has_control_character(""));
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte; from a plain literal the view would end after the a. C1
    // is U+0080 to U+009F, in UTF-8 C2 80 to C2 9F, so the C2 A0 above is just outside.
    const std::string_view controls[] = {"a\nb", "a\rb", "\t", "a\0b"sv, "\x1f", "\x7f", "a\xc2\x85", "\xc2\x80", "\xc2\x9f"};
    for (std::string_view s : controls)
        EXPECT_TRUE(has_control_character(s)) << s;
}

TEST(AllowedValues, ExactMatchAndPrintedForm) {
    const allowed_values modes{"ro", "rw"};
    EXPECT_TRUE(is_allowed("rw", modes));
    EXPECT_FALSE(is_allowed("RW", modes));
    EXPECT_FALSE(is_allowed("", modes));
    EXPECT_FALSE(is_allowed("r", modes));
    EXPECT_EQ(printed_list(modes), "['ro', 'rw']");
    EXPECT_EQ(printed_list({"no_root_squash", "root_squash", "all_squash"}),
              "['no_root_squash', 'root_squash', 'all_squash']");
}

}  // namespace
}  // namespace velmora
