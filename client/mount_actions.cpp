#include "client/mount_actions.hpp"

#include <optional>
#include <string>
#include <utility>

#include "client/mount_store.hpp"
#include "core/allowed_values.hpp"
#include "core/clock.hpp"
#include "core/files.hpp"
#include "frame/change.hpp"
#include "frame/fields.hpp"
#include "frame/host.hpp"
#include "frame/records.hpp"
#include "frame/store.hpp"

namespace velmora {

namespace {

constexpr const char* mount_fields =
    "mount_name,auto_mount,vers,proto,timeo,server_address,nfs_path,mount_path,rsize,wsize,hard,retrans,noresvport,ps";

const allowed_values protos{"tcp", "udp"};

// A mount as a request asks for it. The integers are the interpreter's own,
// of any size, and are compared as the interpreter compares them.
struct mount_request {
    std::string mount_name, server_address;
    py::ref nfs_path;
    std::string mount_path;
    py::ref rsize, wsize, hard, retrans, noresvport, vers;
    std::string proto;
    py::ref timeo, auto_mount, ps;
    long long addtime = 0;
};

// int(get.<name>): the interpreter's conversion, with its own ValueError.
py::ref integer_field(PyObject* get, const char* name) {
    return py::call(py::compat::int_type(), py::make_tuple(py::attr(get, name)));
}

// Every value, in the record's key order, before anything is made.
mount_request read_request(PyObject* get) {
    mount_request m;
    m.mount_name = trimmed_field(get, "mount_name");
    m.server_address = trimmed_field(get, "server_address");
    m.nfs_path = py::attr(get, "nfs_path");
    m.mount_path = trimmed_field(get, "mount_path");
    m.rsize = integer_field(get, "rsize");
    m.wsize = integer_field(get, "wsize");
    m.hard = integer_field(get, "hard");
    m.retrans = integer_field(get, "retrans");
    m.noresvport = integer_field(get, "noresvport");
    m.vers = integer_field(get, "vers");
    m.proto = trimmed_field(get, "proto");
    // The request gives whole seconds, the record holds tenths: int(get.timeo) * 10.
    m.timeo = py::check(PyNumber_Multiply(integer_field(get, "timeo").get(), py::integer(10).get()));
    m.auto_mount = integer_field(get, "auto_mount");
    m.ps = py::attr(get, "ps");
    m.addtime = unix_time();
    return m;
}

py::ref record_of(const mount_request& m) {
    py::ref record = py::new_record();
    py::set_item(record.get(), "mount_name", py::text(m.mount_name));
    py::set_item(record.get(), "server_address", py::text(m.server_address));
    py::set_item(record.get(), "nfs_path", m.nfs_path);
    py::set_item(record.get(), "mount_path", py::text(m.mount_path));
    py::set_item(record.get(), "rsize", m.rsize);
    py::set_item(record.get(), "wsize", m.wsize);
    py::set_item(record.get(), "hard", m.hard);
    py::set_item(record.get(), "retrans", m.retrans);
    py::set_item(record.get(), "noresvport", m.noresvport);
    py::set_item(record.get(), "vers", m.vers);
    py::set_item(record.get(), "proto", py::text(m.proto));
    py::set_item(record.get(), "timeo", m.timeo);
    py::set_item(record.get(), "auto_mount", m.auto_mount);
    py::set_item(record.get(), "ps", m.ps);
    py::set_item(record.get(), "addtime", py::integer(m.addtime));
    return record;
}

// The mount point and its parents, made before any check and left behind by
// a refusal (os.makedirs when nothing exists there).
void make_mount_point(const std::string& path) {
    if (!path_exists(path)) make_dirs(path);
}

bool less_than(const py::ref& value, long long bound) {
    return py::check_status(PyObject_RichCompareBool(value.get(), py::integer(bound).get(), Py_LT)) != 0;
}

// [a, b], a list of the interpreter's ints.
py::ref int_list(long long a, long long b) {
    py::ref list = py::new_list();
    py::append(list.get(), py::integer(a));
    py::append(list.get(), py::integer(b));
    return list;
}

bool contains(const py::ref& list, const py::ref& value) {
    return py::check_status(PySequence_Contains(list.get(), value.get())) != 0;
}

// The checks that need no store, in their order: the text of the first that
// fails. "head" names the field hard: deliberate, the panel's own wording.
std::optional<std::string> refused_because(const mount_request& m) {
    if (less_than(m.rsize, 1024) || less_than(m.wsize, 1024)) return "rsize/wsize cannot be less than 1024";
    py::ref flags = int_list(0, 1);
    if (!contains(flags, m.hard)) return "Supported values for head: " + py::printed(flags.get());
    if (!contains(flags, m.noresvport)) return "Supported values for noresvport: " + py::printed(flags.get());
    if (!contains(flags, m.auto_mount)) return "Supported values for auto_mount: " + py::printed(flags.get());
    if (less_than(m.retrans, 1)) return "The value of the retrans parameter cannot be less than 1";
    if (!contains(int_list(3, 4), m.vers)) return "vers can only pass in 3 or 4";
    if (!is_allowed(m.proto, protos)) return "The proto parameter can only be passed in tcp or udp";
    if (less_than(m.timeo, 10)) return "The timeo parameter value cannot be less than 1";
    return std::nullopt;
}

// What must not reach the store, checked after every other check and before
// anything is written: mount hands a source that begins with '-' to
// mount.nfs, which reads it as an option even after "--".
std::optional<std::string> unsafe_because(const mount_request& m) {
    if (m.server_address.compare(0, 1, "-") == 0) return "server_address must not begin with '-'";
    return std::nullopt;
}

// The steps that creation and change share before the store: the field
// check, the mount read from the request, its mount point made, and the
// checks that need no store. Returns the failure to answer, or nothing.
std::optional<py::ref> check_request(PyObject* self, PyObject* get, mount_request& m) {
    if (auto failure = missing_fields(self, mount_fields, get)) return failure;
    m = read_request(get);
    make_mount_point(m.mount_path);
    if (auto text = refused_because(m)) return host::return_msg(false, *text);
    return std::nullopt;
}

// self.is_exists_mount_path(name, mount_path)
bool mount_point_taken(PyObject* self, const mount_request& m) {
    py::ref taken = py::call_method(self, "is_exists_mount_path", py::text(m.mount_name), py::text(m.mount_path));
    return py::truth(taken.get());
}

py::ref stored_mounts(PyObject* self) { return py::call_method(self, "get_mount_config"); }

}  // namespace

std::optional<py::ref> save_mounts(PyObject* self, PyObject* mounts) {
    return unsaved(py::call_method(self, "save_mount_config", mounts),
                   "Failed to write the mount store: " + mount_store_path(self));
}

std::optional<py::ref> load_mounts_for_change(PyObject* self, const store::lock& held, py::ref& mounts) {
    mounts = stored_mounts(self);
    return unchangeable(held, mount_store_path(self));
}

py::ref is_exists_mount_path(PyObject* self, PyObject* args, PyObject* kwargs) {
    const auto given = py::params<2>(args, kwargs, "OO:is_exists_mount_path", {"mount_name", "mount_path"});
    py::ref mounts = stored_mounts(self);
    py::ref name_key = py::text("mount_name"), path_key = py::text("mount_path");
    py::ref iterator = py::check(PyObject_GetIter(mounts.get()));
    while (py::ref mount = py::ref::steal(PyIter_Next(iterator.get()))) {
        // A record never collides with itself: its mount point is read only
        // when its name differs.
        py::ref name = py::check(PyObject_GetItem(mount.get(), name_key.get()));
        if (same_text(name.get(), given[0])) continue;
        py::ref path = py::check(PyObject_GetItem(mount.get(), path_key.get()));
        if (same_text(path.get(), given[1])) return py::boolean(true);
    }
    py::check_pending();
    return py::boolean(false);
}

py::ref get_mount_find(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const name_lookup mounts{"|OO:get_mount_find", "mount_name", "The specified mount information does not exist",
                                    &stored_mounts};
    return find_by_name(self, args, kwargs, mounts);
}

py::ref create_mount(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:create_mount", {"get"})[0];
    mount_request m;
    if (auto failure = check_request(self, get, m)) return std::move(*failure);

    {
        // From the name check to the rewritten script, one change of the store at a time.
        store::lock held(mount_store_path(self));
        py::ref name = py::text(m.mount_name);
        py::ref taken = py::call_method_kw(self, "get_mount_find", py::keywords({{"mount_name", name.get()}}));
        if (py::truth(taken.get())) return host::return_msg(false, "The specified mount name already exists!");
        if (mount_point_taken(self, m)) return host::return_msg(false, "The specified mount path is already occupied");
        if (auto text = unsafe_because(m)) return host::return_msg(false, *text);

        py::ref mounts;
        if (auto failure = load_mounts_for_change(self, held, mounts)) return std::move(*failure);
        py::call_method(mounts.get(), "insert", py::integer(0), record_of(m));
        if (auto failure = save_mounts(self, mounts.get())) return std::move(*failure);
    }

    host::write_log(self, "Create NFS mount configuration: " + m.mount_name);
    return host::return_msg(true, "Created successfully!");
}

py::ref modify_mount(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:modify_mount", {"get"})[0];
    mount_request m;
    if (auto failure = check_request(self, get, m)) return std::move(*failure);

    {
        store::lock held(mount_store_path(self));
        if (mount_point_taken(self, m)) return host::return_msg(false, "The specified mount path is already occupied");
        py::ref mounts;
        if (auto failure = load_mounts_for_change(self, held, mounts)) return std::move(*failure);
        const Py_ssize_t at = position_of(mounts.get(), "mount_name", py::text(m.mount_name).get());
        if (at < 0) return host::return_msg(false, "The specified mount name does not exist");
        if (auto text = unsafe_because(m)) return host::return_msg(false, *text);

        // The new record takes the old one's place; nothing of the old one stays.
        py::check_status(PySequence_SetItem(mounts.get(), at, record_of(m).get()));
        if (auto failure = save_mounts(self, mounts.get())) return std::move(*failure);
    }

    host::write_log(self, "Modify NFS mount configuration: " + m.mount_name);
    return host::return_msg(true, "Successfully modified!");
}

}  // namespace velmora
