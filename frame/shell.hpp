// The shell runner: one command line with an optional time limit.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// exec_shell(cmdstring, timeout=None, shell=True): (standard output, error
// output) as texts, ("", "Timed out") when the limit runs out, ("", the host's
// get_error_info()) when the run fails.
py::ref exec_shell(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
