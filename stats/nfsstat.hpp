// The NFS operation counters, grouped by protocol version and role.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// get_nfsstat(get=None): {"nfs_v3_server": {"total": 421, "other": 36, ...},
// ...} from what `nfsstat -l` prints; {} when it prints no counter. The
// request is never read.
py::ref get_nfsstat(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
