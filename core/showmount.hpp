// What showmount answers for a remote server's exports: the failure it tells
// of, or the exports it lists, read from its standard output and error output
// joined by a line feed.
#pragma once

#include <string_view>
#include <vector>

namespace velmora {

// One export as showmount prints it: the directory and its clients, each one
// field of the line, as printed.
struct showmount_export {
    std::string_view path, limit_address;
};

// Why the listing gives no exports, tested in this order on the whole text.
enum class showmount_failure {
    none,          // nothing below: the lines are read for exports
    unreachable,   // no answer from the server's RPC services, or the runner's time-out
    tool_missing,  // the shell found no showmount
};

showmount_failure showmount_failure_of(std::string_view joined);

// The lines of `joined` that hold exactly two fields, in order; any other line
// is skipped without a report.
std::vector<showmount_export> parse_showmount(std::string_view joined);

}  // namespace velmora
