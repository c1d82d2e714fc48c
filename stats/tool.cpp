/*
 * Looks for the tool anew on each call and joins it unquoted with the options, which the shell
 * splits.
 */
#include "stats/tool.hpp"

#include <string>

#include "core/files.hpp"
#include "frame/host.hpp"

namespace velmora {

py::ref tool_output(const char* name, const char* options) {
    const std::string installed = std::string("/sbin/") + name;
    const std::string tool = path_exists(installed) ? installed : name;
    return host::shell_output(tool + " " + options);
}

}  // namespace velmora
