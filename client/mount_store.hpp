// The mount store and the mount script made from it (internal methods).
#pragma once

#include <string>

#include "frame/py.hpp"

namespace velmora {

py::ref get_mount_config(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref save_mount_config(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref get_mount_cmd(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref write_mount_conf(PyObject* self, PyObject* args, PyObject* kwargs);

// The path of the mount store, read from the instance at the time of each use.
std::string mount_store_path(PyObject* self);

}  // namespace velmora
