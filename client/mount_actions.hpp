// The mount configuration actions: lookup, creation and change.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// Internal: whether a mount of another name has exactly this mount point.
py::ref is_exists_mount_path(PyObject* self, PyObject* args, PyObject* kwargs);
// Action and query (host calls and internal ones, told apart by `get`).
py::ref get_mount_find(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref create_mount(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref modify_mount(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
