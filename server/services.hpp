// The nfs-server and rpcbind services: their state with the RPC services that
// rpcbind knows, their control, and the ports a firewall must open for NFS.
#pragma once

#include "frame/py.hpp"

namespace velmora {

// get_server_status(get): {"nfs-server": bool, "rpcbind": bool, "service_list": [...]}.
py::ref get_server_status(PyObject* self, PyObject* args, PyObject* kwargs);

// server_admin(get): systemctl <status_args> <server_name>.service, for the two
// units and four operations it knows; a result message.
py::ref server_admin(PyObject* self, PyObject* args, PyObject* kwargs);

// get_accept_ports(): the firewall port string, e.g. "111/2049/32874-65535".
py::ref get_accept_ports(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace velmora
