#include "core/mount_table.hpp"

#include <algorithm>
#include <cstddef>

#include "core/text.hpp"

namespace velmora {

namespace {

constexpr std::string_view on = " on ";

// `s` up to the first of the markers that it holds, or all of it.
std::string_view cut_before_type(std::string_view s) {
    // An NFS version 4 mount is listed with type nfs4; the record names the
    // mount point itself for it too.
    std::size_t at = std::min(s.find(" type nfs "), s.find(" type nfs4 "));
    return at == std::string_view::npos ? s : s.substr(0, at);
}

}  // namespace

std::vector<mount_table_line> parse_mount_table(std::string_view listing) {
    std::vector<mount_table_line> lines;
    for_each_line(listing, [&](std::string_view text) {
        // Deliberate: pieces as `text.split(" on ")` gives them, so a mount
        // point holding " on " is cut there.
        const std::size_t first = text.find(on);
        if (first == std::string_view::npos) return;
        std::string_view rest = text.substr(first + on.size());
        rest = rest.substr(0, rest.find(on));
        lines.push_back({text.substr(0, first), cut_before_type(rest)});
    });
    return lines;
}

}  // namespace velmora
