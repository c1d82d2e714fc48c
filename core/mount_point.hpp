// Mount points compared as the system lists them, whatever way they were typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// `path` in the lexical normal form of a mount point: a relative path joined to
// `cwd`, then normalised as os.path.normpath does (no trailing "/", no "//", no
// "." or ".." steps), and a leading "//" made "/" as well. Deliberately lexical:
// a stat of a dead NFS mount point hangs, so the file system is never asked.
std::string normal_mount_point(std::string_view path, std::string_view cwd);

// The normal forms of many mount points against one working directory, which
// is asked for (os.getcwd()) only once a relative path comes.
class mount_point_normaliser {
public:
    std::string operator()(std::string_view path);

private:
    std::optional<std::string> cwd_;
};

}  // namespace velmora
