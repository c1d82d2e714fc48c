// The mount command line of one mount configuration, and the shell quoting
// that keeps each value one argument.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The values of one command line, as printed texts.
struct mount_entry {
    std::string_view vers;
    std::string_view proto;
    std::string_view rsize;
    std::string_view wsize;
    bool hard;  // whether the stored hard equals 1
    std::string_view timeo;  // in tenths of a second, as stored
    std::string_view retrans;
    std::string_view server_address;
    std::string_view nfs_path;
    std::string_view mount_path;
};

// "vers={vers},nolock,noacl,proto={proto},rsize={rsize},wsize={wsize},{hard,}timeo={timeo},retrans={retrans}".
std::string mount_options(const mount_entry& entry);

// "{server_address}:{nfs_path}".
std::string remote_export(std::string_view server_address, std::string_view nfs_path);

// "mount -t nfs -o OPTIONS 'server:path' 'mount point'": the remote export and
// the mount point each one shell word, the options bare unless they hold a
// character that the shell does not take literally. A mount point that begins with '-' is
// written as "./" followed by it, the same directory, so that mount never
// reads it as an option.
std::string mount_command(const mount_entry& entry);

// The mount point as one shell word of a mount or umount line; one that
// begins with '-' is written as "./" followed by it, the same directory, so
// that the command never reads it as an option.
std::string mount_point_word(std::string_view mount_path);

// `s` as one word of a /bin/sh command line that the shell hands on
// unchanged, whatever it holds: in single quotes, each ' written as '\''.
std::string shell_word(std::string_view s);

}  // namespace velmora
