// The required-field check of request objects, and the guarded form with
// which every action begins.
#pragma once

#include <optional>
#include <string>

#include "frame/py.hpp"

namespace velmora {

// exists_args(args, get): true when the request carries every named field,
// else KeyError("Missing required parameter: <first missing>").
py::ref exists_args(PyObject* self, PyObject* args, PyObject* kwargs);

// The guarded field check that starts every action: `self.exists_args(fields,
// get)`, and on any error the failure reply returnMsg(False, str(error)).
std::optional<py::ref> missing_fields(PyObject* self, const char* fields, PyObject* get);

// get.<name>, trimmed of white space at both ends.
std::string trimmed_field(PyObject* get, const char* name);

}  // namespace velmora
