#include "frame/plugin.hpp"

#include <string>

#include "frame/fs.hpp"
#include "frame/host.hpp"
#include "frame/shell.hpp"
#include "frame/text.hpp"
#include "server/services.hpp"
#include "server/shares.hpp"

namespace velmora {

namespace {

constexpr const char* config_path = "plugin/velmora/config";
constexpr const char* class_doc = "The NFS plug-in: shares, services, mounts and statistics.";

py::ref plugin_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<0>(args, kwargs, ":__init__", {});
    std::string config = py::utf8(py::attr(self, "_config_path").get());
    if (!path_exists(config)) {
        std::string failed;
        if (int error = make_dirs(config, failed)) py::raise_os_error(error, failed);
    }
    for (const char* store : {"_share_config_file", "_mount_config_file"}) {
        std::string path = py::utf8(py::attr(self, store).get());
        if (!path_exists(path)) host::write_file(path, "[]");
    }
    return py::none();
}

// The methods, in the order in which the class defines them.
PyMethodDef methods[] = {
    VELMORA_METHOD_AS("__init__", plugin_init, "Make the configuration folder and the stores that are missing."),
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
    VELMORA_METHOD(exec_shell, "exec_shell(cmdstring, timeout=None, shell=True): run one command line, "
                               "give back its (standard output, error output)."),
    {nullptr, nullptr, 0, nullptr},
};

// The class attributes, in the order in which the class defines them. The store
// paths are joined here, once, from the configuration folder.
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
    set("_mounts", py::list());
    py::ref access_defs = py::list();
    py::append(access_defs.get(), py::text("auto_mount"));
    set("access_defs", std::move(access_defs));
    return attributes;
}

}  // namespace

py::ref make_class() {
    // Made much as a class statement makes one: the attributes, then the
    // methods, each bound like a function defined in the class body. (The
    // methods follow the __dict__ and __weakref__ that type() adds, since a
    // 2.7 method needs its class.)
    py::ref attributes = class_attributes();
    py::ref bases = py::tuple(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    py::ref cls = py::call(reinterpret_cast<PyObject*>(&PyType_Type),
                           py::tuple(py::text("velmora_main"), std::move(bases), std::move(attributes)));
    for (PyMethodDef* def = methods; def->ml_name; ++def) {
        py::ref function = py::check(PyCFunction_New(def, nullptr));
        py::ref method = py::check(py::compat::method_of_class(function.get(), cls.get()));
        py::check_status(PyObject_SetAttrString(cls.get(), def->ml_name, method.get()));
    }
    return cls;
}

py::ref exists_args(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    const auto given = py::params<2>(args, kwargs, "OO:exists_args", {"args", "get"});
    PyObject* const names = given[0];
    PyObject* const get = given[1];

    auto require = [&](PyObject* name) {
        if (py::check_status(PySequence_Contains(get, name))) return;
        // One native text, so that str() of the error is the message in single
        // quotes on every build (a 2.7 unicode would print as u'...').
        py::ref message = py::text("Missing required parameter: " + py::str(name));
        PyErr_SetObject(PyExc_KeyError, message.get());
        throw py::error_set{};
    };

    // Only a text itself is split; any other value, a text subclass included,
    // is taken as the sequence of names.
    if (py::compat::is_exact_text(names)) {
        std::string text = py::utf8(names);
        for (std::string_view piece : split(text, ',')) require(py::text(piece).get());
    } else {
        py::ref iterator = py::check(PyObject_GetIter(names));
        while (py::ref name = py::ref::steal(PyIter_Next(iterator.get()))) require(name.get());
        if (PyErr_Occurred()) throw py::error_set{};
    }
    return py::boolean(true);
}

std::optional<py::ref> missing_fields(PyObject* self, const char* fields, PyObject* get) {
    try {
        py::call_method(self, "exists_args", py::text(fields), get);
        return std::nullopt;
    } catch (const py::error_set&) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        py::ref owned_type = py::ref::steal(type), error = py::ref::steal(value), owned_tb = py::ref::steal(traceback);
        return host::return_msg(false, py::str(error.get()));
    }
}

}  // namespace velmora
