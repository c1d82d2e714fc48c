// Small file-system helpers with the interpreter's semantics.
#pragma once

#include <string>

namespace velmora {

// os.path.exists: stat() succeeds (symbolic links followed). A path that cannot
// be examined, or one holding a NUL, counts as missing.
bool path_exists(const std::string& path);

// os.makedirs(path) with the default mode: every missing directory of `path`,
// parents first. Returns 0, or the errno of the mkdir that failed together
// with the directory it was making in `failed`.
int make_dirs(const std::string& path, std::string& failed);

}  // namespace velmora
