#include "frame/fs.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace velmora {

bool path_exists(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

int make_dirs(const std::string& path, std::string& failed) {
    // Each prefix that ends before a '/' is a parent; the path itself comes last.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        bool last = at == std::string::npos;
        if (!dir.empty() && dir.back() != '/' && !path_exists(dir) && ::mkdir(dir.c_str(), 0777) != 0 &&
            (last || errno != EEXIST)) {
            failed = dir;
            return errno;
        }
        if (last) return 0;
    }
}

}  // namespace velmora
