// The mounted file systems: the listing from df (or, when df prints nothing,
// the NFS lines of the mount table) and the lookup of one mount point in the
// instance's cache of the last listing.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// get_disk_mounts(get=None): a fresh listing, one record per mounted file
// system in the listing's order; the cache is neither read nor written.
py::ref get_disk_mounts(PyObject* self, PyObject* args, PyObject* kwargs);

// get_mount(mount_path, force=False): the cached record mounted at mount_path,
// or None; the cache is refilled first when it is empty or `force` is true.
py::ref get_mount(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
