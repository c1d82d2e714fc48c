#include "core/showmount.hpp"

#include "core/text.hpp"

namespace velmora {

namespace {

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

showmount_failure showmount_failure_of(std::string_view joined) {
    // "Timed out" is what the shell runner answers when showmount hangs.
    if (holds(joined, "Unable to receive") || holds(joined, "Timed out")) return showmount_failure::unreachable;
    // bash says "showmount: command not found"; dash, Debian's /bin/sh, says
    // "/bin/sh: 1: showmount: not found".
    if (holds(joined, "command not found") || holds(joined, "showmount: not found"))
        return showmount_failure::tool_missing;
    return showmount_failure::none;
}

std::vector<showmount_export> parse_showmount(std::string_view joined) {
    std::vector<showmount_export> exports;
    for (std::string_view line : split(joined, '\n')) {
        const std::vector<std::string_view> fields = split_fields(line);
        if (fields.size() == 2) exports.push_back({fields[0], fields[1]});
    }
    return exports;
}

}  // namespace velmora
