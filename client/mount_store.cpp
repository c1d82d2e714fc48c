#include "client/mount_store.hpp"

#include <string>

#include "core/mount_command.hpp"
#include "frame/host.hpp"
#include "frame/records.hpp"
#include "frame/store.hpp"

namespace velmora {

std::string mount_store_path(PyObject* self) { return py::utf8(py::attr(self, "_mount_config_file").get()); }

py::ref get_mount_config(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<0>(args, kwargs, ":get_mount_config", {});
    return store::load(mount_store_path(self));
}

py::ref save_mount_config(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const mount_list = py::params<1>(args, kwargs, "O:save_mount_config", {"mount_list"})[0];
    return store::save(self, mount_store_path(self), mount_list, "write_mount_conf");
}

py::ref get_mount_cmd(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    PyObject* const mount = py::params<1>(args, kwargs, "O:get_mount_cmd", {"mount"})[0];
    // The ten keys in the order in which the line reads them, so that a record
    // edited by hand fails on the first one it lacks.
    py::ref hard = py::check(PyObject_GetItem(mount, py::text("hard").get()));
    const bool is_hard = py::check_status(PyObject_RichCompareBool(hard.get(), py::integer(1).get(), Py_EQ)) != 0;
    const std::string vers = printed_item(mount, "vers"), proto = printed_item(mount, "proto"),
                      rsize = printed_item(mount, "rsize"), wsize = printed_item(mount, "wsize"),
                      timeo = printed_item(mount, "timeo"), retrans = printed_item(mount, "retrans"),
                      server_address = printed_item(mount, "server_address"),
                      nfs_path = printed_item(mount, "nfs_path"), mount_path = printed_item(mount, "mount_path");
    return py::text(
        mount_command({vers, proto, rsize, wsize, is_hard, timeo, retrans, server_address, nfs_path, mount_path}));
}

py::ref write_mount_conf(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<0>(args, kwargs, ":write_mount_conf", {});

    // From the store as the save left it, every line built before the script
    // is written: a record that cannot give one leaves the old script (and
    // the save puts the store's old text back).
    py::ref mounts = py::call_method(self, "get_mount_config");
    std::string body;
    py::ref iterator = py::check(PyObject_GetIter(mounts.get()));
    for (bool first = true; py::ref mount = py::ref::steal(PyIter_Next(iterator.get())); first = false) {
        py::ref line = py::call_method(self, "get_mount_cmd", mount.get());
        if (!first) body += '\n';
        body += py::utf8(line.get());
    }
    py::check_pending();

    // A script that is not written no longer shows the store: the change is
    // undone (the store's text put back) and answered as this failure.
    const std::string script = py::utf8(py::attr(self, "_mount_script_file").get());
    if (host::write_file(script, body).get() == Py_False) return py::text("Failed to write the mount script: " + script);
    return py::none();
}

}  // namespace velmora
