// The plug-in class `velmora_main` and the pieces of it that every action uses.
#pragma once

#include <optional>

#include "frame/py.hpp"

namespace velmora {

// A new class `velmora_main`, for the module body to bind.
py::ref make_class();

// exists_args(args, get): true when the request carries every named field,
// else KeyError("Missing required parameter: <first missing>").
py::ref exists_args(PyObject* self, PyObject* args, PyObject* kwargs);

// The guarded field check that starts every action: `self.exists_args(fields,
// get)`, and on any error the failure reply returnMsg(False, str(error)).
std::optional<py::ref> missing_fields(PyObject* self, const char* fields, PyObject* get);

}  // namespace velmora
