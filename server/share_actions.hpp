// The share actions: listing, lookup, creation, change and removal.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// Actions and queries (host calls and internal ones, told apart by `get`).
py::ref get_share_list(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref get_share_find(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref create_share(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref modify_share(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref remove_share(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
