#include "server/services.hpp"

#include <climits>
#include <string>

#include "frame/host.hpp"
#include "frame/fields.hpp"
#include "core/allowed_values.hpp"
#include "core/rpcinfo.hpp"

namespace velmora {

namespace {

constexpr const char* listing_command = "rpcinfo -p|grep -v program";

// The standard output of a command run by the host, as text.
std::string output_of(const char* command) { return py::utf8(host::shell_output(command).get()); }

py::ref service_record(const rpcinfo_line& line) {
    py::ref record = py::new_record();
    py::set_item(record.get(), "program", py::text(line.program));
    py::set_item(record.get(), "vers", py::text(line.vers));
    py::set_item(record.get(), "proto", py::text(line.proto));
    py::set_item(record.get(), "port", py::text(line.port));
    py::set_item(record.get(), "service", py::text(line.service));
    return record;
}

// The port as the interpreter's int() reads it, so that a text that is not a
// number fails with int()'s own ValueError. Values beyond long long are
// clamped, which keeps their side of the threshold.
long long port_number(std::string_view port) {
    py::ref number = py::call(py::compat::int_type(), py::make_tuple(py::text(port)));
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (value == -1) py::check_pending();
    return overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : value;
}

// Whether a request field is exactly one of `allowed`: no trimming, no case
// folding, and a value that is not a text is none of them.
bool one_of(PyObject* value, allowed_values allowed) {
    return py::is_text(value) && is_allowed(py::utf8(value), allowed);
}

}  // namespace

py::ref get_server_status(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    py::params<1>(args, kwargs, "O:get_server_status", {"get"});

    const bool nfs_server = !output_of("systemctl status nfs-server.service|grep 'active (exited)'").empty();
    const bool rpcbind = !output_of("systemctl status rpcbind.service|grep 'active (running)'").empty();

    // Without rpcbind there is nothing to list, and the listing is not asked for.
    py::ref services = py::new_list();
    if (rpcbind) {
        const std::string listing = output_of(listing_command);
        for (const rpcinfo_line& line : parse_rpcinfo(listing)) py::append(services.get(), service_record(line));
    }

    py::ref status = py::new_record();
    py::set_item(status.get(), "nfs-server", py::boolean(nfs_server));
    py::set_item(status.get(), "rpcbind", py::boolean(rpcbind));
    py::set_item(status.get(), "service_list", services);
    return status;
}

py::ref server_admin(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* const get = py::params<1>(args, kwargs, "O:server_admin", {"get"})[0];

    if (auto failure = missing_fields(self, "server_name,status_args", get)) return std::move(*failure);

    py::ref unit = py::attr(get, "server_name");
    if (!one_of(unit.get(), {"nfs-server", "rpcbind"})) return host::return_msg(false, "wrong service name");

    py::ref operation = py::attr(get, "status_args");
    if (!one_of(operation.get(), {"reload", "stop", "start", "restart"}))
        return host::return_msg(false, "Incorrect operating parameters");

    // Only the checked words reach the command line. Its outcome is not read:
    // the state of the service is for get_server_status to show.
    const std::string unit_name = py::utf8(unit.get()), operation_word = py::utf8(operation.get());
    host::run("systemctl " + operation_word + " " + unit_name + ".service");

    const std::string message = unit_name + " service " + operation_word + " succeeded";
    host::write_log(self, message);
    return host::return_msg(true, message);
}

py::ref get_accept_ports(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    py::params<0>(args, kwargs, ":get_accept_ports", {});

    const std::string listing = output_of(listing_command);
    return py::text(accept_ports(parse_rpcinfo(listing), port_number));
}

}  // namespace velmora
