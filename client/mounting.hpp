// Mounting and unmounting a configured mount with a check of the listing
// afterwards, removal of a configuration, and mounting at boot.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// The defaults of `mount` of set_umount and set_mount: one empty map each,
// made with the class and shared by every call that leaves `mount` out.
void make_mount_defaults();

py::ref remove_mount(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref to_umount(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref to_mount(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref set_umount(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref set_mount(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref auto_mount(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
