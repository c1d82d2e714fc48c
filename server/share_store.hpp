// The share store and its rebuild into /etc/exports (internal methods).
#pragma once

#include <string>

#include "frame/py.hpp"

namespace velmora {

py::ref get_share_config(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref save_share_config(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref get_user_id(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref write_export_conf(PyObject* self, PyObject* args, PyObject* kwargs);

// The path of the share store, read from the instance at the time of each use.
std::string share_store_path(PyObject* self);

}  // namespace velmora
