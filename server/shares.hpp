// Directory shares: the share store, /etc/exports, and the share actions.
#pragma once

#include <string>

#include "frame/py.hpp"

namespace velmora {

// Actions and queries (host calls and internal ones, told apart by `get`).
py::ref get_share_list(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref get_share_find(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref create_share(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref modify_share(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref remove_share(PyObject* self, PyObject* args, PyObject* kwargs);

// The store and the exports table (internal).
py::ref get_share_config(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref save_share_config(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref get_user_id(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref write_export_conf(PyObject* self, PyObject* args, PyObject* kwargs);

// The path of the share store, read from the instance at the time of each use.
std::string share_store_path(PyObject* self);

}  // namespace velmora
