/*
 * Cuts the listing into views of its own text, so the lines must not outlive it, then builds the
 * firewall string from their ports in a new string.
 */
#include "core/rpcinfo.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace velmora {

std::vector<rpcinfo_line> parse_rpcinfo(std::string_view listing) {
    std::vector<rpcinfo_line> lines;
    for (std::string_view line : split(listing, '\n')) {
        std::vector<std::string_view> fields = split_fields(line);
        // Pads a line without a service, so that the five-field test below accepts it.
        if (fields.size() == 4) fields.emplace_back();
        if (fields.size() != 5) continue;
        lines.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return lines;
}

std::string accept_ports(const std::vector<rpcinfo_line>& lines,
                         const std::function<long long(std::string_view)>& number) {
    std::vector<std::string_view> ports;
    for (const rpcinfo_line& line : lines) {
        if (number(line.port) >= first_ranged_port) continue;
        // Texts, not numbers: "0111" and "111" are two items.
        if (std::find(ports.begin(), ports.end(), line.port) != ports.end()) continue;
        ports.push_back(line.port);
    }
    std::string joined;
    for (std::string_view port : ports) joined.append(port).append("/");
    // Ports 111, 2049, 111 and 40000 give "111/2049/32874-65535"; with no low port the range
    // stands alone.
    return joined.append(std::to_string(first_ranged_port)).append("-65535");
}

}  // namespace velmora
