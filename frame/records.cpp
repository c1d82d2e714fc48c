#include "frame/records.hpp"

#include <utility>

#include "frame/fields.hpp"
#include "frame/host.hpp"

namespace velmora {

bool same_text(PyObject* stored, PyObject* wanted) {
    if (py::is_text(stored) && py::is_text(wanted) && Py_TYPE(stored) != Py_TYPE(wanted))
        return py::utf8(stored) == py::utf8(wanted);
    return py::check_status(PyObject_RichCompareBool(stored, wanted, Py_EQ)) != 0;
}

Py_ssize_t position_of(PyObject* records, const char* key, PyObject* value) {
    py::ref k = py::text(key);
    const Py_ssize_t count = PySequence_Size(records);
    if (count < 0) throw py::error_occurred{};
    for (Py_ssize_t i = 0; i < count; ++i) {
        py::ref record = py::check(PySequence_GetItem(records, i));
        py::ref stored = py::check(PyObject_GetItem(record.get(), k.get()));
        if (same_text(stored.get(), value)) return i;
    }
    return -1;
}

std::string printed_item(PyObject* record, const char* key) {
    py::ref value = py::check(PyObject_GetItem(record, py::text(key).get()));
    return py::printed(value.get());
}

py::ref find_by_name(PyObject* self, PyObject* args, PyObject* kwargs, const name_lookup& lookup) {
    const auto given = py::params<2>(args, kwargs, lookup.format, {"get", lookup.key});
    PyObject* const get = py::or_none(given[0]);
    const bool host_call = py::truth(get);

    py::ref name;
    if (host_call) {
        if (auto failure = missing_fields(self, lookup.key, get)) return std::move(*failure);
        name = py::text(trimmed_field(get, lookup.key));
    } else {
        name = py::ref::borrow(py::or_none(given[1]));
    }

    py::ref records = lookup.records(self);
    const Py_ssize_t at = position_of(records.get(), lookup.key, name.get());
    if (at >= 0) return py::check(PySequence_GetItem(records.get(), at));
    if (host_call) return host::return_msg(false, lookup.not_found);
    return py::boolean(false);
}

}  // namespace velmora
