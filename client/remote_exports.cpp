#include "client/remote_exports.hpp"

#include <string>
#include <utility>

#include "core/mount_command.hpp"
#include "core/showmount.hpp"
#include "frame/fields.hpp"
#include "frame/host.hpp"
#include "frame/shell.hpp"

namespace velmora {

namespace {

constexpr long showmount_seconds = 10;

// self.exec_shell("showmount -e ADDRESS --no-headers", timeout=10), its two
// outputs joined by a line feed as the interpreter joins them: an output left
// undecoded fails the join with the interpreter's TypeError.
py::ref showmount_output(PyObject* self, const std::string& address) {
    py::ref result = exec_shell_within(self, "showmount -e " + shell_word(address) + " --no-headers",
                                       showmount_seconds);
    py::ref out = py::check(PySequence_GetItem(result.get(), 0));
    py::ref err = py::check(PySequence_GetItem(result.get(), 1));
    py::ref first = py::check(PyNumber_Add(out.get(), py::text("\n").get()));  // out + "\n" + err
    return py::check(PyNumber_Add(first.get(), err.get()));
}

py::ref record_of(const showmount_export& e) {
    py::ref record = py::new_record();
    py::set_item(record.get(), "path", py::text(e.path));
    py::set_item(record.get(), "limit_address", py::text(e.limit_address));
    return record;
}

}  // namespace

py::ref show_ip_share_list(PyObject* self, PyObject* args, PyObject* kwargs) {
    const auto given = py::params<2>(args, kwargs, "|OO:show_ip_share_list", {"get", "server_address"});
    PyObject* const get = py::or_none(given[0]);

    // A host's address is trimmed; an internal caller's is taken as it is.
    std::string address;
    if (py::truth(get)) {
        if (auto failure = missing_fields(self, "server_address", get)) return std::move(*failure);
        address = trimmed_field(get, "server_address");
    } else {
        address = py::utf8(py::or_none(given[1]));
    }
    // Quoting keeps it one word, but showmount would still read "-a" as its
    // option (the local server's clients), never as a server.
    if (!address.empty() && address.front() == '-')
        return host::return_msg(false, "server_address must not begin with '-'");

    const std::string joined = py::utf8(showmount_output(self, address).get());
    switch (showmount_failure_of(joined)) {
    case showmount_failure::unreachable:
        return host::return_msg(false,
                                "Unable to connect to the RPC service of the specified server, please check whether "
                                "the port 2049/111/32874-65535 of the server is allowed");
    case showmount_failure::tool_missing:
        return host::return_msg(false,
                                "The showmount command is not found, please check if the [nfs-server] service is "
                                "successfully installed");
    case showmount_failure::none:
        break;
    }

    py::ref exports = py::new_list();
    for (const showmount_export& e : parse_showmount(joined)) py::append(exports.get(), record_of(e));
    if (PyList_GET_SIZE(exports.get()) == 0)
        return host::return_msg(false, "No available NFS share was found on the specified server");
    return exports;
}

}  // namespace velmora
