#include "frame/fields.hpp"

#include <string>

#include "core/text.hpp"
#include "frame/host.hpp"

namespace velmora {

py::ref exists_args(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    const auto given = py::params<2>(args, kwargs, "OO:exists_args", {"args", "get"});
    PyObject* const names = given[0];
    PyObject* const get = given[1];

    auto require = [&](PyObject* name) {
        if (py::check_status(PySequence_Contains(get, name))) return;
        // One native text, so that str() of the error is the message in single
        // quotes on every build (a 2.7 unicode would print as u'...').
        py::ref message = py::text("Missing required parameter: " + py::printed(name));
        PyErr_SetObject(PyExc_KeyError, message.get());
        throw py::error_occurred{};
    };

    // Only a text itself is split; any other value, a text subclass included,
    // is taken as the sequence of names.
    if (py::compat::is_exact_text(names)) {
        std::string text = py::utf8(names);
        for (std::string_view piece : split(text, ',')) require(py::text(piece).get());
    } else {
        py::ref iterator = py::check(PyObject_GetIter(names));
        while (py::ref name = py::ref::steal(PyIter_Next(iterator.get()))) require(name.get());
        py::check_pending();
    }
    return py::boolean(true);
}

std::optional<py::ref> missing_fields(PyObject* self, const char* fields, PyObject* get) {
    try {
        py::call_method(self, "exists_args", py::text(fields), get);
        return std::nullopt;
    } catch (const py::error_occurred&) {
        py::pending_error error;  // `except Exception as e: return returnMsg(False, str(e))`
        return host::return_msg(false, py::printed(error.value()));
    }
}

std::string trimmed_field(PyObject* get, const char* name) {
    return std::string(trim(py::utf8(py::attr(get, name).get())));
}

}  // namespace velmora
