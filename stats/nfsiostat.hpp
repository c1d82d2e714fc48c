// The I/O figures of each mounted NFS file system.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// get_nfsiostat(get=None): {mount point: {"ops": 0.633, "rpc_bklog": 0.0,
// "read_ops": ..., ...}, ...}, fourteen floats per mount, from what
// `nfsiostat -adp` prints; {} when no mount qualifies. The request is never
// read.
py::ref get_nfsiostat(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
