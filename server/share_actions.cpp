// The share actions: listing, lookup, creation, change and removal.
#include "server/share_actions.hpp"

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "frame/host.hpp"
#include "frame/change.hpp"
#include "frame/fields.hpp"
#include "core/text.hpp"
#include "core/allowed_values.hpp"
#include "core/clients.hpp"
#include "core/export_line.hpp"
#include "frame/records.hpp"
#include "frame/store.hpp"
#include "server/share_store.hpp"

namespace velmora {

namespace {

constexpr const char* share_fields = "share_name,path,limit_address,rw_mode,sync_mode,user,squash,ps";

const allowed_values rw_modes{"ro", "rw"};
const allowed_values sync_modes{"sync", "async"};
const allowed_values squashes{"no_root_squash", "root_squash", "all_squash"};
const allowed_values users{"www", "root", "mysql", "redis"};

// The texts in which creation and change differ. Deliberate: the panel shows
// each action's own wording, so "shared directory"/"directory" and
// "rw_mode supported values"/"Supported values for rw_mode" both stay.
struct check_texts {
    const char* missing_path;
    const char* rw_mode;
};
constexpr check_texts create_texts{"The specified shared directory does not exist!", "rw_mode supported values: "};
constexpr check_texts modify_texts{"The specified directory does not exist!", "Supported values for rw_mode: "};

// A share as a request asks for it: the texts trimmed, the remark as given.
// Whether the path and the client text can be written as UTF-8 is kept apart:
// the file system gives a path whose name is not UTF-8 as a text that cannot
// be, and it must still pass or fail the path check as it stands.
struct share_request {
    std::string share_name, path, limit_address, rw_mode, sync_mode, user, squash;
    bool path_is_utf8 = true, limit_address_is_utf8 = true;
    py::ref ps;
    long long addtime = 0;
};

// The field trimmed, into `value`; whether it has a UTF-8 form.
bool read_field(PyObject* get, const char* name, std::string& value) {
    py::ref text = py::attr(get, name);
    value = std::string(trim(py::utf8(text.get())));
    return py::strict_utf8(text.get()).has_value();
}

share_request read_request(PyObject* get) {
    share_request share;
    share.share_name = trimmed_field(get, "share_name");
    share.path_is_utf8 = read_field(get, "path", share.path);
    share.limit_address_is_utf8 = read_field(get, "limit_address", share.limit_address);
    share.rw_mode = trimmed_field(get, "rw_mode");
    share.sync_mode = trimmed_field(get, "sync_mode");
    share.user = trimmed_field(get, "user");
    share.squash = trimmed_field(get, "squash");
    share.ps = py::attr(get, "ps");
    share.addtime = unix_time();
    return share;
}

py::ref record_of(const share_request& share) {
    py::ref record = py::new_record();
    py::set_item(record.get(), "share_name", py::text(share.share_name));
    py::set_item(record.get(), "path", py::text(share.path));
    py::set_item(record.get(), "limit_address", py::text(share.limit_address));
    py::set_item(record.get(), "rw_mode", py::text(share.rw_mode));
    py::set_item(record.get(), "sync_mode", py::text(share.sync_mode));
    py::set_item(record.get(), "user", py::text(share.user));
    py::set_item(record.get(), "squash", py::text(share.squash));
    py::set_item(record.get(), "ps", share.ps);
    py::set_item(record.get(), "addtime", py::integer(share.addtime));
    return record;
}

// Whether self.get_user_id knows the user; its KeyError means it does not.
bool system_user_exists(PyObject* self, const std::string& user) {
    try {
        py::call_method(self, "get_user_id", py::text(user));
        return true;
    } catch (const py::error_occurred&) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw;
        PyErr_Clear();
        return false;
    }
}

// The checks that need no store, in their order: the text of the first that
// fails. The squash and user texts end in a full-width colon (U+FF1A), as the
// panel's own texts do; deliberate, not a typing slip.
std::optional<std::string> refused_because(const share_request& share, const check_texts& texts) {
    if (!path_exists(share.path)) return texts.missing_path;
    if (!is_allowed(share.rw_mode, rw_modes)) return texts.rw_mode + printed_list(rw_modes);
    if (!is_allowed(share.sync_mode, sync_modes)) return "Supported values for sync_mode: " + printed_list(sync_modes);
    if (!is_allowed(share.squash, squashes)) return "Supported values for squash\uFF1A" + printed_list(squashes);
    if (!is_allowed(share.user, users)) return "Supported values for user\uFF1A" + printed_list(users);
    return std::nullopt;
}

// What must not reach the store, checked once the name has passed and before
// anything is written: each share stays one line of /etc/exports that the
// host can write and exportfs reads as it is meant, its options given to its
// own clients only, and no share names a user that would make every later
// rebuild fail.
std::optional<std::string> unsafe_because(PyObject* self, const share_request& share) {
    // exportfs resolves a relative path against its own working directory.
    if (share.path.empty() || share.path[0] != '/') return "path must be an absolute path, beginning with '/'";
    if (!share.path_is_utf8) return "path must be text that can be encoded as UTF-8";
    if (has_control_character(share.path)) return "path must not contain a line break or another control character";
    if (!share.limit_address_is_utf8) return "limit_address must be text that can be encoded as UTF-8";
    if (has_control_character(share.limit_address))
        return "limit_address must not contain a line break or another control character";
    // exportfs would read the rest of the line, the options, as a comment.
    if (share.limit_address.find('#') != std::string::npos) return "limit_address must not contain '#'";
    // Anything else could end the option list early, or bring options of its own.
    if (!is_client_list(share.limit_address))
        return "limit_address must be clients separated by blanks, each a host name, an IP address, a network, "
               "a wildcard name, an @netgroup or *";
    if (!system_user_exists(self, share.user))
        return "The specified user does not exist on this system: " + share.user;
    return std::nullopt;
}

// The steps that creation and change share, up to the store: the field check,
// the share read from the request, and the checks that need no store. Returns
// the failure to answer, or nothing when `share` passed.
std::optional<py::ref> check_request(PyObject* self, PyObject* get, const check_texts& texts, share_request& share) {
    if (auto failure = missing_fields(self, share_fields, get)) return failure;
    share = read_request(get);
    if (auto text = refused_because(share, texts)) return host::return_msg(false, *text);
    return std::nullopt;
}

// self.save_share_config(shares), or the failure to answer when the change was
// not made: False when the store could not be written, a text when the save
// was refused or undone (see store::save).
std::optional<py::ref> save(PyObject* self, PyObject* shares) {
    return unsaved(py::call_method(self, "save_share_config", shares),
                   "Failed to write the share store: " + share_store_path(self));
}

py::ref bare_share_list(PyObject* self) { return py::call_method(self, "get_share_list", py::none()); }

// The list that a change under `held` works on, into `shares`; or the failure
// to answer when loading it met an unreadable store that could not be kept
// aside, and so must not be saved over.
std::optional<py::ref> load_for_change(PyObject* self, const store::lock& held, py::ref& shares) {
    shares = bare_share_list(self);
    return unchangeable(held, share_store_path(self));
}

}  // namespace

py::ref get_share_list(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:get_share_list", {"get"})[0];
    py::ref shares = py::call_method(self, "get_share_config");
    if (!py::truth(get)) return shares;
    py::ref reply = py::new_record();
    py::set_item(reply.get(), "list", shares);
    py::set_item(reply.get(), "ports", py::call_method(self, "get_accept_ports"));
    return reply;
}

py::ref get_share_find(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const name_lookup shares{"|OO:get_share_find", "share_name", "The specified shared directory does not exist",
                                    &bare_share_list};
    return find_by_name(self, args, kwargs, shares);
}

py::ref create_share(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:create_share", {"get"})[0];
    share_request share;
    if (auto failure = check_request(self, get, create_texts, share)) return std::move(*failure);

    {
        // From the name check to the rebuilt table, one change of the store at a time.
        store::lock held(share_store_path(self));
        py::ref name = py::text(share.share_name);
        py::ref taken = py::call_method_kw(self, "get_share_find", py::keywords({{"share_name", name.get()}}));
        if (py::truth(taken.get())) return host::return_msg(false, "The specified share name already exists");
        if (auto text = unsafe_because(self, share)) return host::return_msg(false, *text);

        py::ref shares;
        if (auto failure = load_for_change(self, held, shares)) return std::move(*failure);
        py::call_method(shares.get(), "insert", py::integer(0), record_of(share));
        if (auto failure = save(self, shares.get())) return std::move(*failure);
    }

    host::write_log(self, "Create NFS directory share: " + share.share_name);
    return host::return_msg(true, "Created successfully!");
}

py::ref modify_share(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:modify_share", {"get"})[0];
    share_request share;
    if (auto failure = check_request(self, get, modify_texts, share)) return std::move(*failure);

    {
        store::lock held(share_store_path(self));
        py::ref shares;
        if (auto failure = load_for_change(self, held, shares)) return std::move(*failure);
        const Py_ssize_t at = position_of(shares.get(), "share_name", py::text(share.share_name).get());
        if (at < 0) return host::return_msg(false, "The specified share name does not exist");
        if (auto text = unsafe_because(self, share)) return host::return_msg(false, *text);

        // The new record takes the old one's place; nothing of the old one stays.
        py::check_status(PySequence_SetItem(shares.get(), at, record_of(share).get()));
        if (auto failure = save(self, shares.get())) return std::move(*failure);
    }

    host::write_log(self, "Modify NFS directory shares: " + share.share_name);
    return host::return_msg(true, "Successfully modified!");
}

py::ref remove_share(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:remove_share", {"get"})[0];
    if (auto failure = missing_fields(self, "share_name", get)) return std::move(*failure);

    py::ref name;
    {
        store::lock held(share_store_path(self));
        py::ref shares;
        if (auto failure = load_for_change(self, held, shares)) return std::move(*failure);
        // Read as an item and not trimmed: only the exact stored name is removed.
        name = py::check(PyObject_GetItem(get, py::text("share_name").get()));
        const Py_ssize_t at = position_of(shares.get(), "share_name", name.get());
        if (at < 0) return host::return_msg(false, "The specified share name does not exist");

        py::check_status(PySequence_DelItem(shares.get(), at));
        if (auto failure = save(self, shares.get())) return std::move(*failure);
    }

    host::write_log(self, "Delete NFS directory share: " + py::printed(name.get()));
    return host::return_msg(true, "Successfully deleted!");
}

}  // namespace velmora
