// What `df -B 1 -PT` prints: one mounted file system per line, seven columns.
#pragma once

#include <string_view>
#include <vector>

namespace velmora {

// One line of the listing, each column as df prints it (views into the text).
struct df_line {
    std::string_view filesystem, type, size, used_size, available_size, used_pre, mount_path;
};

// The lines of `output` that name a mounted file system, in order. A line
// qualifies when it holds a "/" and splits into exactly seven fields at runs of
// white space. df prints the source and the mount point raw, so a line of more
// than seven fields is read around its numbers: the type is the first field
// after the start that three fields of digits and one ending in "%" follow; the
// text before it is the source and the text after the percentage the mount
// point, inner blanks kept. Every other line (the heading, an empty line) is
// skipped without a report.
std::vector<df_line> parse_df(std::string_view output);

}  // namespace velmora
