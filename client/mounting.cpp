// Mounting and unmounting a configured mount, removal of a configuration and
// mounting at boot. A mount or an unmount counts only when a fresh listing
// taken right after its command shows it; no exit status is read.
#include "client/mounting.hpp"

#include <optional>
#include <string>
#include <utility>

#include "client/mount_actions.hpp"
#include "client/mount_store.hpp"
#include "core/mount_command.hpp"
#include "frame/fields.hpp"
#include "frame/host.hpp"
#include "frame/records.hpp"
#include "frame/store.hpp"

namespace velmora {

namespace {

// The two default maps, alive as long as the interpreter, as a function's
// defaults are; released never, since the interpreter may be gone by the
// time static destructors run.
PyObject* set_umount_default = nullptr;
PyObject* set_mount_default = nullptr;

// The `mount` parameter of set_mount and set_umount, or the method's default.
PyObject* mount_param(PyObject* args, PyObject* kwargs, const char* format, PyObject* fallback) {
    PyObject* const given = py::params<1>(args, kwargs, format, {"mount"})[0];
    return given ? given : fallback;
}

// self.get_mount(mount_path, force) is not None.
bool is_mounted(PyObject* self, PyObject* mount_path, bool force) {
    py::ref found = py::call_method(self, "get_mount", mount_path, force ? Py_True : Py_False);
    return found.get() != Py_None;
}

py::ref item(PyObject* map, const char* key) { return py::check(PyObject_GetItem(map, py::text(key).get())); }

// `self.get_mount_find(mount_name=get.mount_name)`: the stored mount of exactly
// that name, or nothing. The name is used as given, untrimmed.
std::optional<py::ref> stored_mount(PyObject* self, PyObject* get) {
    py::ref name = py::attr(get, "mount_name");
    py::ref found = py::call_method_kw(self, "get_mount_find", py::keywords({{"mount_name", name.get()}}));
    if (!py::truth(found.get())) return std::nullopt;
    return found;
}

// The steps to_mount and to_umount share: the field check, the lookup, then
// self.<method>(mount) with its answer unchanged.
py::ref act_on_stored(PyObject* self, PyObject* get, const char* method) {
    if (auto failure = missing_fields(self, "mount_name", get)) return std::move(*failure);
    std::optional<py::ref> mount = stored_mount(self, get);
    if (!mount) return host::return_msg(false, "The specified mount name does not exist");
    return py::call_method(self, method, mount->get());
}

}  // namespace

void make_mount_defaults() {
    Py_XDECREF(set_umount_default);
    Py_XDECREF(set_mount_default);
    set_umount_default = py::check(PyDict_New()).release();
    set_mount_default = py::check(PyDict_New()).release();
}

py::ref remove_mount(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:remove_mount", {"get"})[0];
    if (auto failure = missing_fields(self, "mount_name", get)) return std::move(*failure);

    // Read as an item and not trimmed: only the exact stored name is removed.
    py::ref name = item(get, "mount_name");
    py::ref mounts = py::call_method(self, "get_mount_config");
    const Py_ssize_t at = position_of(mounts.get(), "mount_name", name.get());
    if (at < 0) return host::return_msg(false, "The specified mount name does not exist");

    // Unmounted before the store is locked: an unmount waits as long as a dead
    // server keeps it, and no other change of the store should wait with it.
    // Its answer is not read: the configuration goes whatever it was.
    py::call_method(self, "set_umount", py::check(PySequence_GetItem(mounts.get(), at)));

    bool deleted = false;
    {
        store::lock held(mount_store_path(self));
        if (auto failure = load_mounts_for_change(self, held, mounts)) return std::move(*failure);
        const Py_ssize_t now_at = position_of(mounts.get(), "mount_name", name.get());
        if (now_at >= 0) {
            py::check_status(PySequence_DelItem(mounts.get(), now_at));
            if (auto failure = save_mounts(self, mounts.get())) return std::move(*failure);
            deleted = true;
        }
    }

    // Gone already means another call removed it meanwhile, and logged that.
    if (deleted) host::write_log(self, "Delete NFS mount configuration: " + py::printed(name.get()));
    return host::return_msg(true, "Successfully deleted!");
}

py::ref to_umount(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:to_umount", {"get"})[0];
    return act_on_stored(self, get, "set_umount");
}

py::ref to_mount(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:to_mount", {"get"})[0];
    return act_on_stored(self, get, "set_mount");
}

py::ref set_umount(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const mount = mount_param(args, kwargs, "|O:set_umount", set_umount_default);
    py::ref mount_path = item(mount, "mount_path");
    if (!is_mounted(self, mount_path.get(), false))
        return host::return_msg(false, "The specified configuration is not currently mounted");

    host::run("umount " + mount_point_word(py::utf8(mount_path.get())));

    if (is_mounted(self, mount_path.get(), true))
        return host::return_msg(false, "Uninstall failed, a process is currently using this mount partition!");
    host::write_log(self, "Unmount remote NFS directory: " + printed_item(mount, "mount_name") + " -> " +
                              py::printed(mount_path.get()));
    return host::return_msg(true, "Uninstalled successfully!");
}

py::ref set_mount(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const mount = mount_param(args, kwargs, "|O:set_mount", set_mount_default);
    py::ref mount_path = item(mount, "mount_path");
    if (is_mounted(self, mount_path.get(), false))
        return host::return_msg(false, "The specified mount point is currently mounted");

    py::ref command = py::call_method(self, "get_mount_cmd", mount);
    py::ref result = host::call("ExecShell", std::move(command));

    if (!is_mounted(self, mount_path.get(), true)) {
        // "Mount failed: {}\n{}".format(error output, standard output)
        py::ref out = py::check(PySequence_GetItem(result.get(), 0));
        py::ref err = py::check(PySequence_GetItem(result.get(), 1));
        return host::return_msg(false, "Mount failed: " + py::printed(err.get()) + "\n" + py::printed(out.get()));
    }
    host::write_log(self, "Mount the remote NFS directory: " + printed_item(mount, "mount_name") + " -> " +
                              py::printed(mount_path.get()));
    return host::return_msg(true, "Mounted successfully");
}

py::ref auto_mount(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<0>(args, kwargs, ":auto_mount", {});
    py::ref zero = py::integer(0);
    py::ref mounts = py::call_method(self, "get_mount_config");
    py::ref iterator = py::check(PyObject_GetIter(mounts.get()));
    while (py::ref mount = py::ref::steal(PyIter_Next(iterator.get()))) {
        // Deliberate: `if mount['auto_mount'] == 0: continue`, so 0, 0.0 and
        // False skip while "0" and None select, as the interpreter compares.
        py::ref flag = item(mount.get(), "auto_mount");
        if (py::check_status(PyObject_RichCompareBool(flag.get(), zero.get(), Py_EQ))) continue;
        py::call_method(self, "set_mount", mount.get());  // its answer is dropped
    }
    py::check_pending();
    return py::none();
}

}  // namespace velmora
