#include "server/share_store.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/export_line.hpp"
#include "frame/host.hpp"
#include "frame/store.hpp"

namespace velmora {

namespace {

constexpr const char* exports_file = "/etc/exports";
constexpr const char* exportfs_command = "/usr/sbin/exportfs -avr";

// str(record[key]) as UTF-8; nothing when that text has no UTF-8 form, which
// the host's writeFile could not write.
std::optional<std::string> line_value(PyObject* record, const char* key) {
    py::ref value = py::check(PyObject_GetItem(record, py::text(key).get()));
    if (!py::is_text(value.get())) value = py::check(PyObject_Str(value.get()));
    return py::strict_utf8(value.get());
}

// The printed user id and group id of each user, looked up through
// self.get_user_id once per rebuild.
class user_ids {
public:
    explicit user_ids(PyObject* self) : self_(self) {}

    const std::pair<std::string, std::string>& of(PyObject* user) {
        // Only texts are remembered: the interpreter's lookup refuses other
        // values with an error of its own, which each such record must raise.
        if (!py::is_text(user)) return other_ = lookup(user);
        std::string name = py::utf8(user);
        auto found = known_.find(name);
        if (found == known_.end()) found = known_.emplace(std::move(name), lookup(user)).first;
        return found->second;
    }

private:
    std::pair<std::string, std::string> lookup(PyObject* user) {
        py::ref ids = py::call_method(self_, "get_user_id", user);
        py::ref uid = py::check(PySequence_GetItem(ids.get(), 0));
        py::ref gid = py::check(PySequence_GetItem(ids.get(), 1));
        return {py::printed(uid.get()), py::printed(gid.get())};
    }

    PyObject* self_;
    std::unordered_map<std::string, std::pair<std::string, std::string>> known_;
    std::pair<std::string, std::string> other_;
};

}  // namespace

std::string share_store_path(PyObject* self) { return py::utf8(py::attr(self, "_share_config_file").get()); }

py::ref get_share_config(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<0>(args, kwargs, ":get_share_config", {});
    return store::load(share_store_path(self));
}

py::ref save_share_config(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const share_list = py::params<1>(args, kwargs, "O:save_share_config", {"share_list"})[0];
    return store::save(self, share_store_path(self), share_list, "write_export_conf");
}

py::ref get_user_id(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    PyObject* const user = py::params<1>(args, kwargs, "O:get_user_id", {"user"})[0];
    py::ref pwd = py::check(PyImport_ImportModule("pwd"));
    py::ref entry = py::call(py::attr(pwd.get(), "getpwnam").get(), py::make_tuple(user));
    return py::make_tuple(py::attr(entry.get(), "pw_uid"), py::attr(entry.get(), "pw_gid"));
}

py::ref write_export_conf(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<0>(args, kwargs, ":write_export_conf", {});

    // Every line is built before anything is written: a record whose user the
    // system does not know ends the rebuild with the table as it was (raised),
    // and so does one that cannot be written (answered as the failure text).
    py::ref shares = py::call_method(self, "get_share_config");
    user_ids ids(self);
    std::string body;
    py::ref iterator = py::check(PyObject_GetIter(shares.get()));
    while (py::ref share = py::ref::steal(PyIter_Next(iterator.get()))) {
        py::ref user = py::check(PyObject_GetItem(share.get(), py::text("user").get()));
        const auto& [uid, gid] = ids.of(user.get());
        const auto path = line_value(share.get(), "path"), client = line_value(share.get(), "limit_address"),
                   rw_mode = line_value(share.get(), "rw_mode"), sync_mode = line_value(share.get(), "sync_mode"),
                   squash = line_value(share.get(), "squash");
        if (!path || !client || !rw_mode || !sync_mode || !squash) {
            py::ref name = py::check(PyObject_GetItem(share.get(), py::text("share_name").get()));
            return py::text("The share cannot be written to /etc/exports as UTF-8: " + py::printed(name.get()));
        }
        if (!body.empty()) body += '\n';
        body += export_line({*path, *client, *rw_mode, *sync_mode, *squash, uid, gid});
    }
    py::check_pending();

    // exportfs would apply whatever a failed write left of the table.
    if (host::write_file(exports_file, body).get() == Py_False) return py::text("Failed to write /etc/exports");
    host::run(exportfs_command);
    return py::none();
}

}  // namespace velmora
