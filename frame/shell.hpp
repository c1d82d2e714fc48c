// The shell runner: one command line with an optional time limit.
#pragma once

#include <string_view>

#include "frame/py.hpp"

namespace velmora {

// exec_shell(cmdstring, timeout=None, shell=True): (standard output, error
// output) as texts, ("", "Timed out") when the limit runs out, ("", the host's
// get_error_info()) when the run fails.
py::ref exec_shell(PyObject* self, PyObject* args, PyObject* kwargs);

// `self.exec_shell(command, timeout=seconds)`, through the instance as its
// callers must: the shell result.
py::ref exec_shell_within(PyObject* self, std::string_view command, long seconds);

}  // namespace velmora
