// The scanner of the NFS operation counters that `nfsstat -l` prints, lines
// such as "nfs v3 server      getattr:      112".
#pragma once

#include <cstdint>
#include <vector>

#include "core/scan.hpp"

namespace velmora {

// One counter of a group: its name and its latest value, as spans of the text.
struct nfsstat_counter {
    span name;    // where the counter first occurs
    bool null;    // named "null", which is reported as "other"
    span value;   // the digits where it last occurs
};

// One group of counters, keyed by its label with every blank made "_".
struct nfsstat_group {
    span label;   // where the group first occurs
    std::vector<nfsstat_counter> counters;
};

// Every match of "(nfs\s+v\d\s+\w+)\s+(\w+):\s+(\d+)" in the text, from left
// to right without overlapping, as the interpreter's `re.finditer` finds them
// (no flags: the text as a whole, so a match may run over line breaks), with
// \s, \d and \w as `classes` say, gathered: groups in the order in which their
// key first occurs, counters likewise within each group (a "null" counter is
// the "other" counter), each with the value of its last occurrence.
template <class Unit>
std::vector<nfsstat_group> scan_nfsstat(units<Unit> text, const char_classes& classes);

extern template std::vector<nfsstat_group> scan_nfsstat(units<std::uint8_t>, const char_classes&);
extern template std::vector<nfsstat_group> scan_nfsstat(units<std::uint16_t>, const char_classes&);
extern template std::vector<nfsstat_group> scan_nfsstat(units<std::uint32_t>, const char_classes&);

}  // namespace velmora
