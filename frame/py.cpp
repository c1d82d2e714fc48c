#include "frame/py.hpp"

namespace py {

std::string utf8(PyObject* o) {
    if (!is_text(o)) raise(PyExc_TypeError, std::string("expected a text, not ") + Py_TYPE(o)->tp_name);
    ref bytes = check(compat::utf8_bytes(o));
    return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

std::optional<std::string> strict_utf8(PyObject* o) {
    if (!is_text(o)) raise(PyExc_TypeError, std::string("expected a text, not ") + Py_TYPE(o)->tp_name);
    ref bytes = ref::steal(compat::strict_utf8_bytes(o));
    if (!bytes) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeError)) throw error_occurred{};
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

utf8_view::utf8_view(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = is_text(text) ? compat::utf8_data(text, &size) : nullptr;
    if (data) {
        view_ = std::string_view(data, static_cast<std::size_t>(size));
    } else {
        copy_ = utf8(text);
        view_ = copy_;
    }
}

std::string printed(PyObject* o) {
    if (is_text(o)) return utf8(o);
    ref printed = check(PyObject_Str(o));
    return utf8(printed.get());
}

PyObject* record_type() {
    PyObject* type = compat::record_type();
    if (!type) throw error_occurred{};
    return type;
}

ref new_record() {
    PyObject* type = record_type();
    if (type == reinterpret_cast<PyObject*>(&PyDict_Type)) return check(PyDict_New());
    return check(PyObject_CallObject(type, nullptr));
}

ref new_record(Py_ssize_t size) {
    PyObject* type = record_type();
    if (type == reinterpret_cast<PyObject*>(&PyDict_Type)) return check(_PyDict_NewPresized(size));
    return check(PyObject_CallObject(type, nullptr));
}

void set_item(PyObject* map, std::string_view key, const ref& value) {
    ref k = text(key);
    check_status(PyObject_SetItem(map, k.get(), value.get()));
}

record_shape::record_shape(const char* const* keys, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) keys_.push_back(text(keys[i]));
}

ref record_shape::make(const ref* values) const {
    ref record = new_record();
    for (std::size_t i = 0; i < keys_.size(); ++i) set_item(record.get(), keys_[i], values[i]);
    return record;
}

}  // namespace py
