// The system's NFS statistics tools, run through the host.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// The standard output of `<tool> <options>` run by the host's ExecShell, where
// <tool> is /sbin/<name> when that path exists, else the bare name for the
// shell to find. The error output is not read.
py::ref tool_output(const char* name, const char* options);

}  // namespace velmora
