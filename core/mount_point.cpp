#include "core/mount_point.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/files.hpp"
#include "core/text.hpp"

namespace velmora {

std::string normal_mount_point(std::string_view path, std::string_view cwd) {
    // os.path.join(cwd, path): an absolute path stands alone.
    std::string joined;
    if (!cwd.empty() && (path.empty() || path.front() != '/')) {
        joined.reserve(cwd.size() + 1 + path.size());
        joined.append(cwd);
        if (cwd.back() != '/') joined += '/';
        joined.append(path);
        path = joined;
    }

    // os.path.normpath, except that a leading "//" (which it keeps) is "/" too.
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> steps;
    for (std::string_view step : split(path, '/')) {
        if (step.empty() || step == ".") continue;
        if (step == ".." && (absolute ? !steps.empty() : !steps.empty() && steps.back() != "..")) {
            steps.pop_back();
        } else if (step != ".." || !absolute) {
            steps.push_back(step);
        }
    }

    std::string normal = absolute ? "/" : "";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i) normal += '/';
        normal.append(steps[i]);
    }
    return normal.empty() ? "." : normal;
}

bool is_normal_mount_point(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/') return false;
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, end - start);
        if (step.empty() || step == "." || step == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string mount_point_normaliser::operator()(std::string_view path) {
    if (!path.empty() && path.front() == '/') return normal_mount_point(path, "");
    if (!cwd_) cwd_ = current_dir();
    return normal_mount_point(path, *cwd_);
}

}  // namespace velmora
