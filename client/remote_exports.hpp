// The exports that a remote NFS server offers, as showmount lists them.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// show_ip_share_list(get=None, server_address=None): [{"path", "limit_address"},
// ...] in the order of showmount's lines, or a failure result message.
py::ref show_ip_share_list(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
