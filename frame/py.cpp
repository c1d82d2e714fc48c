/*
 * Converts Python values to UTF-8 strings and builds records; a failed call leaves the
 * interpreter's error set and throws error_set.
 */
#include "frame/py.hpp"

namespace py {

std::string utf8(PyObject* o) {
    if (!is_text(o)) raise(PyExc_TypeError, std::string("expected a text, not ") + Py_TYPE(o)->tp_name);
    ref bytes = check(compat::utf8_bytes(o));
    return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

std::string str(PyObject* o) {
    // Texts skip PyObject_Str, which on 2.7 encodes unicode as ASCII by default and fails on other
    // characters.
    if (is_text(o)) return utf8(o);
    ref printed = check(PyObject_Str(o));
    return utf8(printed.get());
}

namespace {

PyObject* record_type() {
#if VELMORA_PY3
    return reinterpret_cast<PyObject*>(&PyDict_Type);
#else
    // Looked up once; the module lives as long as the interpreter.
    static PyObject* ordered_dict = [] {
        ref collections = check(PyImport_ImportModule("collections"));
        // The reference released here is never dropped, so record_class() can lend the type out; a
        // failed import throws, leaves the static unset and is retried next time.
        return attr(collections.get(), "OrderedDict").release();
    }();
    return ordered_dict;
#endif
}

}  // namespace

ref record() {
#if VELMORA_PY3
    return check(PyDict_New());
#else
    return check(PyObject_CallObject(record_type(), nullptr));
#endif
}

PyObject* record_class() { return record_type(); }

void set_item(PyObject* map, std::string_view key, const ref& value) {
    ref k = text(key);
    check_status(PyObject_SetItem(map, k.get(), value.get()));
}

}  // namespace py
