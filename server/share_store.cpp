#include "server/share_store.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "core/export_line.hpp"
#include "frame/host.hpp"
#include "frame/records.hpp"
#include "frame/store.hpp"

namespace velmora {

namespace {

constexpr const char* exports_file = "/etc/exports";
constexpr const char* exportfs_command = "/usr/sbin/exportfs -avr";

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
    py::ref text = store::dumps(share_list);
    py::ref written = host::call("writeFile", py::text(share_store_path(self)), std::move(text));
    // Also after a failed write: the table then shows what the file still holds.
    py::call_method(self, "write_export_conf");
    return written;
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
    // system does not know ends the rebuild with the table as it was.
    py::ref shares = py::call_method(self, "get_share_config");
    user_ids ids(self);
    std::string body;
    py::ref iterator = py::check(PyObject_GetIter(shares.get()));
    while (py::ref share = py::ref::steal(PyIter_Next(iterator.get()))) {
        py::ref user = py::check(PyObject_GetItem(share.get(), py::text("user").get()));
        const auto& [uid, gid] = ids.of(user.get());
        const std::string path = printed_item(share.get(), "path"), client = printed_item(share.get(), "limit_address"),
                          rw_mode = printed_item(share.get(), "rw_mode"),
                          sync_mode = printed_item(share.get(), "sync_mode"),
                          squash = printed_item(share.get(), "squash");
        if (!body.empty()) body += '\n';
        body += export_line({path, client, rw_mode, sync_mode, squash, uid, gid});
    }
    py::check_pending();

    host::write_file(exports_file, body);
    host::run(exportfs_command);
    return py::none();
}

}  // namespace velmora
