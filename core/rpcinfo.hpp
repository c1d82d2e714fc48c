// The RPC service listing that rpcbind gives (`rpcinfo -p` without its
// heading) and the firewall port string built from it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One line of the listing, each field as the listing prints it.
struct rpcinfo_line {
    std::string_view program, vers, proto, port, service;
};

// The lines of `listing` that hold four or five fields, in order; a line of four
// has an empty service. Other lines are skipped without a report.
std::vector<rpcinfo_line> parse_rpcinfo(std::string_view listing);

// Ports from here up are opened as one range, so a firewall needs no single
// port at or above it.
constexpr long long first_ranged_port = 32874;

// The firewall port string: each port below `first_ranged_port` once, in the
// order of its first line, then "32874-65535", joined by "/". `number` reads
// a port text as an integer; it is asked about every line, so a failure it
// raises is not hidden by the threshold or the duplicate test.
std::string accept_ports(const std::vector<rpcinfo_line>& lines,
                         const std::function<long long(std::string_view)>& number);

}  // namespace velmora
