// The scanner of the per-mount I/O report that `nfsiostat -adp` prints.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/scan.hpp"

namespace velmora {

// The figures of one mount, in this order.
constexpr std::size_t iostat_size = 14;
constexpr const char* iostat_keys[iostat_size] = {
    "ops",          "rpc_bklog",       "read_ops",        "read_kbs",  "read_kbop",  "read_retrans",
    "read_avg_rtt_ms", "read_avg_exe_ms", "write_ops",    "write_kbs", "write_kbop", "write_retrans",
    "write_avg_rtt_ms", "write_avg_exe_ms",
};

// One mount of the report: its mount point and the text of each figure, a
// run of digits and full stops, which the interpreter's float() reads. An
// empty figure belongs to a row that the report leaves out, and is 0.
struct iostat_piece {
    span mount_point;
    std::array<span, iostat_size> figures;
};

// The report split at every " mounted on " into pieces; for each piece of 100
// code units or more, in order, its mount point (the piece up to its first
// ":") and its figures:
// - When the piece has a "read:" or "write:" row whose header names its
//   columns (as nfsiostat prints them, whatever columns it adds), each figure
//   comes from its named column on the line below its header: ops/s (or op/s)
//   and rpc bklog from their row; for reads and writes ops/s, kB/s, kB/op, the
//   count of retrans, avg RTT (ms) and avg exe (ms). A row that is missing
//   gives empty figures.
// - Otherwise they are the first fourteen non-overlapping matches of
//   "(\s[\d\.]+\s)" in the piece, without their white space, as the
//   interpreter's `re.findall` finds them with \s and \d as `classes` say.
// A piece that cannot give every figure (fewer than fourteen matches; a named
// column missing, or a value under it that is not a number) is left out.
template <class Unit>
std::vector<iostat_piece> scan_nfsiostat(units<Unit> text, const char_classes& classes);

extern template std::vector<iostat_piece> scan_nfsiostat(units<std::uint8_t>, const char_classes&);
extern template std::vector<iostat_piece> scan_nfsiostat(units<std::uint16_t>, const char_classes&);
extern template std::vector<iostat_piece> scan_nfsiostat(units<std::uint32_t>, const char_classes&);

}  // namespace velmora
