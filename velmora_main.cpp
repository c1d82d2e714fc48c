// The module velmora_main: its initialisation entries, its body, and the class
// velmora_main with its attributes and methods. The one file that knows every
// action; nothing includes it.
#include <string>

#include "client/disk_mounts.hpp"
#include "client/mount_actions.hpp"
#include "client/mount_list.hpp"
#include "client/mount_store.hpp"
#include "client/mounting.hpp"
#include "client/remote_exports.hpp"
#include "frame/fields.hpp"
#include "frame/host.hpp"
#include "frame/plugin_init.hpp"
#include "frame/shell.hpp"
#include "server/services.hpp"
#include "server/share_actions.hpp"
#include "server/share_store.hpp"
#include "stats/nfsiostat.hpp"
#include "stats/nfsstat.hpp"

namespace {

constexpr const char* module_doc = "The NFS plug-in of the panel.";
constexpr const char* class_doc = "The NFS plug-in: shares, services, mounts and statistics.";
constexpr const char* config_path = "plugin/velmora/config";

// The methods, in the order in which the class defines them.
PyMethodDef methods[] = {
    VELMORA_METHOD_AS("__init__", velmora::plugin_init, "Make the configuration folder and the stores that are missing."),
    VELMORA_METHOD(exists_args, "exists_args(args, get): check that the request carries every named field."),
    VELMORA_METHOD(get_server_status, "get_server_status(get): the state of nfs-server and rpcbind, with the RPC services."),
    VELMORA_METHOD(server_admin, "server_admin(get): reload, stop, start or restart nfs-server or rpcbind."),
    VELMORA_METHOD(get_share_list, "get_share_list(get): the shares; for the host with the firewall ports."),
    VELMORA_METHOD(get_accept_ports, "get_accept_ports(): the ports a firewall must open for NFS."),
    VELMORA_METHOD(get_share_find, "get_share_find(get=None, share_name=None): one share by its name."),
    VELMORA_METHOD(create_share, "create_share(get): add a directory share and apply /etc/exports."),
    VELMORA_METHOD(modify_share, "modify_share(get): change the settings of a share and apply /etc/exports."),
    VELMORA_METHOD(remove_share, "remove_share(get): delete a share and apply /etc/exports."),
    VELMORA_METHOD(get_share_config, "get_share_config(): the share list from the share store."),
    VELMORA_METHOD(save_share_config, "save_share_config(share_list): write the share store, then /etc/exports."),
    VELMORA_METHOD(get_user_id, "get_user_id(user): the user id and group id of a system user."),
    VELMORA_METHOD(write_export_conf, "write_export_conf(): rebuild /etc/exports from the store and run exportfs."),
    VELMORA_METHOD(get_mount_list, "get_mount_list(get): the configured mounts with their mount state, disk usage "
                                   "and I/O figures."),
    VELMORA_METHOD(is_exists_mount_path, "is_exists_mount_path(mount_name, mount_path): whether a mount of another "
                                         "name has this mount point."),
    VELMORA_METHOD(get_mount_find, "get_mount_find(get=None, mount_name=None): one mount configuration by its name."),
    VELMORA_METHOD(exec_shell, "exec_shell(cmdstring, timeout=None, shell=True): run one command line, "
                               "give back its (standard output, error output)."),
    VELMORA_METHOD(show_ip_share_list, "show_ip_share_list(get=None, server_address=None): the exports a remote "
                                       "NFS server offers."),
    VELMORA_METHOD(create_mount, "create_mount(get): add a mount configuration."),
    VELMORA_METHOD(modify_mount, "modify_mount(get): change the settings of a mount configuration."),
    VELMORA_METHOD(remove_mount, "remove_mount(get): unmount a mount configuration if it can, then delete it."),
    VELMORA_METHOD(get_mount_config, "get_mount_config(): the mount list from the mount store."),
    VELMORA_METHOD(save_mount_config, "save_mount_config(mount_list): write the mount store, then the mount script."),
    VELMORA_METHOD(get_mount_cmd, "get_mount_cmd(mount): the mount command line of one mount configuration."),
    VELMORA_METHOD(get_disk_mounts, "get_disk_mounts(get=None): the mounted file systems, listed afresh."),
    VELMORA_METHOD(get_mount, "get_mount(mount_path, force=False): the listed file system mounted at mount_path, or None."),
    VELMORA_METHOD(to_umount, "to_umount(get): unmount a configured mount."),
    VELMORA_METHOD(to_mount, "to_mount(get): mount a configured mount."),
    VELMORA_METHOD(set_umount, "set_umount(mount={}): unmount one mount record, checked by a fresh listing."),
    VELMORA_METHOD(set_mount, "set_mount(mount={}): mount one mount record, checked by a fresh listing."),
    VELMORA_METHOD(write_mount_conf, "write_mount_conf(): rebuild the mount script from the mount store."),
    VELMORA_METHOD(auto_mount, "auto_mount(): mount every configured mount marked for boot."),
    VELMORA_METHOD(get_nfsstat, "get_nfsstat(get=None): the NFS operation counters, by protocol version and role."),
    VELMORA_METHOD(get_nfsiostat, "get_nfsiostat(get=None): the I/O figures of each mounted NFS file system."),
    {nullptr, nullptr, 0, nullptr},
};

// The class attributes, in the order in which the class defines them. The store
// paths are joined here, once, from the configuration folder: changing
// _config_path later changes none of them.
py::ref class_attributes() {
    py::ref attributes = py::check(PyDict_New());
    auto set = [&](const char* name, py::ref value) {
        py::check_status(PyDict_SetItemString(attributes.get(), name, value.get()));
    };
    set("__module__", py::text("velmora_main"));
    set("__doc__", py::text(class_doc));
    const std::string config = config_path;
    set("_log_type", py::text("NFS"));
    set("_config_path", py::text(config));
    set("_share_config_file", py::text(config + "/share.json"));
    set("_mount_config_file", py::text(config + "/mount.json"));
    set("_mount_script_file", py::text(config + "/mount_script.sh"));
    set("_mounts", py::new_list());
    py::ref access_defs = py::new_list();
    py::append(access_defs.get(), py::text("auto_mount"));
    set("access_defs", std::move(access_defs));
    return attributes;
}

// The class is made the way a class statement makes one,
// `type('velmora_main', (object,), attributes)`, rather than as a static type:
// its attributes can then be set on the class and on instances, instances
// have a __dict__ and weak references, and each method is a built-in function
// bound like a function defined in the class body. Methods call each other
// through `self`, by name, at the time of the call, so an attribute set on an
// instance is honoured as in a class written in Python. (The methods follow
// the __dict__ and __weakref__ that type() adds, since a 2.7 method needs its
// class.)
py::ref make_class() {
    // The defaults of set_umount and set_mount are made with the class, as a
    // class statement makes a function's defaults.
    velmora::make_mount_defaults();
    py::ref attributes = class_attributes();
    py::ref bases = py::make_tuple(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    py::ref cls = py::call(reinterpret_cast<PyObject*>(&PyType_Type),
                           py::make_tuple(py::text("velmora_main"), std::move(bases), std::move(attributes)));
    for (PyMethodDef* def = methods; def->ml_name; ++def) {
        py::ref function = py::check(PyCFunction_New(def, nullptr));
        py::ref method = py::check(py::compat::method_of_class(function.get(), cls.get()));
        py::check_status(PyObject_SetAttrString(cls.get(), def->ml_name, method.get()));
    }
    return cls;
}

// PyModule_AddObject steals its reference only on success.
void add(PyObject* module, const char* name, py::ref value) {
    py::check_status(PyModule_AddObject(module, name, value.get()));
    value.release();
}

// The module body: `import os, sys, json, re`, `import time`, `import public`,
// each bound under its own name (sys is used by no method, but is a global all
// the same), then the class.
int exec_body(PyObject* module) {
    return py::guarded(-1, [&] {
        velmora::host::bind(module);
        for (const char* name : {"os", "sys", "json", "re", "time", "public"})
            add(module, name, py::check(PyImport_ImportModule(name)));
        add(module, "velmora_main", make_class());
        return 0;
    });
}

const py::compat::module_spec velmora_module{"velmora_main", module_doc, &exec_body};

}  // namespace

VELMORA_MODULE_ENTRY(velmora_main) { return py::compat::init_module(velmora_module); }
