// What `mount -l` prints for NFS mounts: "SOURCE on MOUNT_POINT type nfs (OPTIONS)".
#pragma once

#include <string_view>
#include <vector>

namespace velmora {

// One NFS mount of the table (views into the text).
struct mount_table_line {
    std::string_view filesystem, mount_path;
};

// The lines of `listing` that hold " on ", in order: the source is the text
// before the first " on ", the mount point the text up to the next " on " (or
// the end), cut before its first " type nfs " or " type nfs4 ". Other lines are
// skipped without a report.
std::vector<mount_table_line> parse_mount_table(std::string_view listing);

}  // namespace velmora
