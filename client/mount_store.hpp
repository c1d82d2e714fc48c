// The mount store and the mount script made from it (internal methods).
#pragma once

#include <optional>
#include <string>

#include "frame/py.hpp"

namespace velmora {

py::ref get_mount_config(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref save_mount_config(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref get_mount_cmd(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref write_mount_conf(PyObject* self, PyObject* args, PyObject* kwargs);

// The path of the mount store, read from the instance at the time of each use.
std::string mount_store_path(PyObject* self);

// self.save_mount_config(mounts), or the failure to answer when the host
// could not write the store.
std::optional<py::ref> save_mounts(PyObject* self, PyObject* mounts);

}  // namespace velmora
