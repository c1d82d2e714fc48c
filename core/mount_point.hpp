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

// Whether `path` is its own normal form already: absolute, with no empty, "."
// or ".." step and no "/" at its end ("/" itself is normal). What df and the
// mount table list always is, so a lookup can compare it as it stands.
bool is_normal_mount_point(std::string_view path);

// The normal forms of many mount points against one working directory, which
// is asked for (os.getcwd()) only once a relative path comes.
class mount_point_normaliser {
public:
    std::string operator()(std::string_view path);

private:
    std::optional<std::string> cwd_;
};

}  // namespace velmora
