// The constructor: the configuration folder and the stores that are missing.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// __init__(): makes _config_path with its parents when nothing is there, and
// writes "[]" into each store file that is missing.
py::ref plugin_init(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
