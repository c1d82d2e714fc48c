// The list of configured mounts with their mount state, disk usage and I/O
// figures.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// get_mount_list(get): each record of the mount store, in store order, followed
// by "mount_info" (its mounted file system or false) and "iostat" (its I/O
// figures or false). Nothing is written.
py::ref get_mount_list(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
