// The one place where the CPython 2.7 and 3.x C APIs differ. Everything else
// is written once, against the names defined here.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <utility>

#if PY_MAJOR_VERSION >= 3
#define VELMORA_PY3 1
#else
#define VELMORA_PY3 0
#endif

// On 2.7 no PyUnicode_* function is called: 2.7 names each after the width of
// its unicode (PyUnicodeUCS2_* or PyUnicodeUCS4_*), and a module that calls one
// imports only into a build of that width. Texts go through the codec
// registry instead, which has one name for both.

namespace py::compat {

// The native `str`: unicode on 3.x, a byte string on 2.7. Texts the plug-in
// makes are native strings, so that messages print alike on every build
// (2.7 would print a unicode text as u'...').
inline PyObject* native_text(const char* data, Py_ssize_t size) {
#if VELMORA_PY3
    return PyUnicode_DecodeUTF8(data, size, "surrogateescape");
#else
    return PyString_FromStringAndSize(data, size);
#endif
}

// A native text of `size` bytes that the caller knows to be ASCII, made
// without the UTF-8 decoder: a copy into a new text of that size.
inline PyObject* ascii_text(const char* data, Py_ssize_t size) {
#if VELMORA_PY3
    PyObject* text = PyUnicode_New(size, 127);
    if (text && size) std::memcpy(PyUnicode_1BYTE_DATA(text), data, static_cast<std::size_t>(size));
    return text;
#else
    return PyString_FromStringAndSize(data, size);
#endif
}

// A request field may arrive as str or unicode on 2.7; both are texts there.
inline bool is_text(PyObject* o) {
#if VELMORA_PY3
    return PyUnicode_Check(o);
#else
    return PyString_Check(o) || PyUnicode_Check(o);
#endif
}

// Exactly a text type, not a subclass of one.
inline bool is_exact_text(PyObject* o) {
#if VELMORA_PY3
    return PyUnicode_CheckExact(o);
#else
    return PyString_CheckExact(o) || PyUnicode_CheckExact(o);
#endif
}

// The UTF-8 bytes of a text, as a new byte string (a 2.7 str is taken as it is).
// On 3.x a lone surrogate stands for the byte that the file system's decoding
// made it from (surrogateescape); one that stands for no byte (outside
// U+DC80..U+DCFF, so from no file name) is written as its own three bytes.
inline PyObject* utf8_bytes(PyObject* text) {
#if VELMORA_PY3
    PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape");
    if (bytes || !PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return bytes;
    PyErr_Clear();
    return PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass");
#else
    if (PyString_Check(text)) {
        Py_INCREF(text);
        return text;
    }
    return PyCodec_Encode(text, "utf-8", "strict");
#endif
}

// The UTF-8 bytes of a text as the interpreter's strict codec makes them, a new
// byte string; NULL with a UnicodeError set when it refuses: a 3.x text that
// holds a lone surrogate, a 2.7 str that is not UTF-8. These are the texts
// that the host's writeFile cannot write.
inline PyObject* strict_utf8_bytes(PyObject* text) {
#if VELMORA_PY3
    return PyUnicode_AsUTF8String(text);
#else
    // Through the codec registry: the PyUnicode_* calls name one unicode width.
    if (!PyString_Check(text)) return PyCodec_Encode(text, "utf-8", "strict");
    PyObject* decoded = PyCodec_Decode(text, "utf-8", "strict");
    if (!decoded) return nullptr;
    Py_DECREF(decoded);
    Py_INCREF(text);
    return text;
#endif
}

// The UTF-8 bytes of a text where the interpreter keeps them, without a copy:
// a 3.x text's UTF-8 form (made once and kept with it), a 2.7 str itself. NULL,
// with no error set, where it keeps none (a 2.7 unicode, a 3.x text holding a
// lone surrogate).
inline const char* utf8_data(PyObject* text, Py_ssize_t* size) {
#if VELMORA_PY3
    const char* data = PyUnicode_AsUTF8AndSize(text, size);
    if (!data) PyErr_Clear();
    return data;
#else
    if (!PyString_Check(text)) return nullptr;
    *size = PyString_GET_SIZE(text);
    return PyString_AS_STRING(text);
#endif
}

// A method of `cls` made of a built-in function that takes the instance as
// its first argument: it binds to an instance like a function defined in a
// class body.
inline PyObject* method_of_class(PyObject* function, PyObject* cls) {
#if VELMORA_PY3
    static_cast<void>(cls);
    return PyInstanceMethod_New(function);
#else
    return PyMethod_New(function, nullptr, cls);
#endif
}

// An output read back from a command: the native text when it is strict UTF-8
// (3.x decodes it, 2.7 keeps the byte string its decoder accepted), else NULL
// with the decoding error set.
inline PyObject* strict_utf8_text(const char* data, Py_ssize_t size) {
#if VELMORA_PY3
    return PyUnicode_DecodeUTF8(data, size, "strict");
#else
    PyObject* bytes = PyString_FromStringAndSize(data, size);
    if (!bytes) return nullptr;
    PyObject* decoded = PyCodec_Decode(bytes, "utf-8", "strict");
    if (!decoded) {
        Py_DECREF(bytes);
        return nullptr;
    }
    Py_DECREF(decoded);
    return bytes;
#endif
}

// Ints that compare with a float exactly as their double does (bool, int, 2.7's
// long as well); other numbers keep their own comparison.
inline bool is_plain_int(PyObject* o) {
#if VELMORA_PY3
    return PyLong_CheckExact(o) || PyBool_Check(o);
#else
    return PyInt_CheckExact(o) || PyLong_CheckExact(o) || PyBool_Check(o);
#endif
}

// Gives a freshly fetched error its traceback as its __traceback__, as raising
// it does on 3.x (2.7 keeps tracebacks apart from their exceptions).
inline void attach_traceback(PyObject* value, PyObject* traceback) {
#if VELMORA_PY3
    if (value && traceback && PyExceptionInstance_Check(value)) PyException_SetTraceback(value, traceback);
#else
    static_cast<void>(value);
    static_cast<void>(traceback);
#endif
}

// Swaps (type, value, traceback) with the exception being handled, the one
// sys.exc_info() reports, as entering an `except` block does; calling it again
// with what came back restores the earlier state. Ownership moves both ways.
inline void exchange_handled_exception(PyObject*& type, PyObject*& value, PyObject*& traceback) {
#if VELMORA_PY3
    PyObject *old_type, *old_value, *old_traceback;
    PyErr_GetExcInfo(&old_type, &old_value, &old_traceback);
    PyErr_SetExcInfo(type, value, traceback);
    type = old_type;
    value = old_value;
    traceback = old_traceback;
#else
    // 2.7 has no API for it; sys.exc_info() reads these fields.
    PyThreadState* state = PyThreadState_GET();
    std::swap(state->exc_type, type);
    std::swap(state->exc_value, value);
    std::swap(state->exc_traceback, traceback);
#endif
}

// The interpreter's int, the type whose call parses a number text.
inline PyObject* int_type() {
#if VELMORA_PY3
    return reinterpret_cast<PyObject*>(&PyLong_Type);
#else
    return reinterpret_cast<PyObject*>(&PyInt_Type);
#endif
}

// The interpreter's int of a value: on 2.7 its int, not its long, as int(text)
// and arithmetic give for every value that fits, so that it prints as 5 and
// not as 5L.
inline PyObject* native_int(long long v) {
#if VELMORA_PY3
    return PyLong_FromLongLong(v);
#else
    static_assert(sizeof(long) == sizeof(long long), "2.7's int holds a C long");
    return PyInt_FromLong(static_cast<long>(v));
#endif
}

// The type of records, borrowed, or NULL with the error set. A 3.6 dict keeps
// its insertion order; a 2.7 one does not, so records are OrderedDicts there.
inline PyObject* record_type() {
#if VELMORA_PY3
    return reinterpret_cast<PyObject*>(&PyDict_Type);
#else
    // Looked up once it is found; the module lives as long as the interpreter.
    static PyObject* ordered_dict = nullptr;
    if (!ordered_dict) {
        PyObject* collections = PyImport_ImportModule("collections");
        if (!collections) return nullptr;
        ordered_dict = PyObject_GetAttrString(collections, "OrderedDict");
        Py_DECREF(collections);
    }
    return ordered_dict;
#endif
}

// The module's initialisation, one definition for both entries: on 3.x the
// entry returns a definition for multi-phase initialisation and the interpreter
// then makes the module and runs `exec`; on 2.7 the entry makes the module and
// runs `exec` itself.
struct module_spec {
    const char* name;
    const char* doc;
    int (*exec)(PyObject* module);  // 0, or -1 with the error set
};

#define VELMORA_EXPORT __attribute__((visibility("default")))

#if VELMORA_PY3
#define VELMORA_MODULE_ENTRY(name) extern "C" VELMORA_EXPORT PyObject* PyInit_##name(void)
inline PyObject* init_module(const module_spec& spec) {
    static PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void*>(spec.exec)}, {0, nullptr}};
    static PyModuleDef def = {PyModuleDef_HEAD_INIT, spec.name, spec.doc, 0, nullptr, slots, nullptr, nullptr, nullptr};
    return PyModuleDef_Init(&def);
}
#else
#define VELMORA_MODULE_ENTRY(name) extern "C" VELMORA_EXPORT void init##name(void)
inline void init_module(const module_spec& spec) {
    PyObject* module = Py_InitModule3(spec.name, nullptr, spec.doc);  // borrowed
    if (!module || spec.exec(module) == 0) return;
    // Py_InitModule3 has entered the module in sys.modules already; a failed
    // body must not leave it there half made, or the next import would find it,
    // as a failed import on 3.x leaves nothing behind.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyDict_DelItemString(PyImport_GetModuleDict(), spec.name);
    PyErr_Restore(type, value, traceback);
}
#endif

// --- Texts as the interpreter's `re` reads them

// The code units of a text: what `re` takes for one character each and what
// len() counts. 3.x: the code points of a str, 1, 2 or 4 bytes each. 2.7: the
// bytes of a str, or the UTF-16 (narrow build) or UTF-32 (wide build) units of
// a unicode.
struct text_units {
    text_units() = default;
    text_units(const text_units&) = delete;
    text_units& operator=(const text_units&) = delete;
    ~text_units() { Py_XDECREF(owner); }

    int width = 1;  // bytes per unit
    const void* data = nullptr;
    Py_ssize_t size = 0;
    PyObject* owner = nullptr;  // what holds `data` when it is not the text itself
};

// False, with no error set, for a value that is not a text; false with the
// error set when the text cannot be read.
inline bool units_of(PyObject* text, text_units& units) {
#if VELMORA_PY3
    if (!PyUnicode_Check(text)) return false;
    if (PyUnicode_READY(text) < 0) return false;
    units.width = static_cast<int>(PyUnicode_KIND(text));
    units.data = PyUnicode_DATA(text);
    units.size = PyUnicode_GET_LENGTH(text);
#else
    if (PyString_Check(text)) {
        units.data = PyString_AS_STRING(text);
        units.size = PyString_GET_SIZE(text);
        return true;
    }
    if (!PyUnicode_Check(text)) return false;
    // The unit width of a 2.7 unicode is the running interpreter's (UTF-16 on a
    // narrow build, UTF-32 on a wide one), not the one this module was built
    // against, so the units are read through the codec of that width rather
    // than read in place. Both codecs copy 2.7's units as they are.
    PyObject* max = PySys_GetObject(const_cast<char*>("maxunicode"));  // borrowed
    const bool narrow = max && PyInt_Check(max) && PyInt_AS_LONG(max) == 0xFFFF;
    PyObject* bytes = PyCodec_Encode(text, narrow ? "utf-16-le" : "utf-32-le", "strict");
    if (!bytes) return false;
    units.owner = bytes;
    units.width = narrow ? 2 : 4;
    units.data = PyString_AS_STRING(bytes);
    units.size = PyString_GET_SIZE(bytes) / units.width;
#endif
    return true;
}

// \s, \d and \w of a str pattern compiled without flags. On 3.x they are
// Unicode: what str.isspace(), str.isdecimal() and str.isalnum() (or "_") say,
// as _sre asks them; on 2.7 such a pattern is ASCII, [ \t\n\r\f\v], [0-9] and
// [a-zA-Z0-9_], whatever the text.
#if VELMORA_PY3
inline bool re_space(char32_t c) { return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(c)); }
inline bool re_digit(char32_t c) { return Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(c)); }
inline bool re_word(char32_t c) { return Py_UNICODE_ISALNUM(static_cast<Py_UCS4>(c)) || c == '_'; }
#else
inline bool re_space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool re_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool re_word(char32_t c) {
    return re_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
#endif

// text[begin:end] of a text of either kind, as a text of the same type.
inline PyObject* substring(PyObject* text, Py_ssize_t begin, Py_ssize_t end) {
#if VELMORA_PY3
    return PyUnicode_Substring(text, begin, end);
#else
    return PySequence_GetSlice(text, begin, end);
#endif
}

// float(text): the interpreter's own parse of a number text.
inline PyObject* float_of_text(PyObject* text) {
#if VELMORA_PY3
    return PyFloat_FromString(text);
#else
    return PyFloat_FromString(text, nullptr);
#endif
}

// PyArg_ParseTupleAndKeywords takes `char**` before 3.13.
inline char** keyword_list(const char* const* names) { return const_cast<char**>(names); }

}  // namespace py::compat
