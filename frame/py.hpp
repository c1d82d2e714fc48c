// The Python layer: an owned reference, the "a Python error is set" exception,
// the pending error fetched once, the method boundary, and helpers for texts,
// integers, lists and records.
#pragma once

#include <array>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "frame/compat.hpp"

namespace py {

// Thrown when the interpreter's error indicator is set, by a failed C API call
// or by raise(). It carries nothing: the indicator is the payload, and the
// method boundary hands it back to Python.
struct error_occurred {
    error_occurred() { assert(PyErr_Occurred()); }
};

// An owned reference: released by its destructor, moved never copied.
class ref {
public:
    ref() = default;
    ref(ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ref& operator=(ref&& other) noexcept {
        ref(std::move(other)).swap(*this);
        return *this;
    }
    ref(const ref&) = delete;
    ref& operator=(const ref&) = delete;
    ~ref() { Py_XDECREF(p_); }

    static ref steal(PyObject* p) { return ref(p); }
    static ref borrow(PyObject* p) {
        Py_XINCREF(p);
        return ref(p);
    }

    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }
    void swap(ref& other) noexcept { std::swap(p_, other.p_); }

private:
    explicit ref(PyObject* p) : p_(p) {}
    PyObject* p_ = nullptr;
};

// A new reference from the C API, or the exception when it returned NULL.
inline ref check(PyObject* p) {
    if (!p) throw error_occurred{};
    return ref::steal(p);
}

// A status from the C API (-1 on error).
inline int check_status(int status) {
    if (status < 0) throw error_occurred{};
    return status;
}

// Throws when a call that reports errors only through the indicator set one
// (PyIter_Next's end, PyLong_As*'s -1).
inline void check_pending() {
    if (PyErr_Occurred()) throw error_occurred{};
}

// Sets the interpreter's error and throws; for errors found on the C++ side.
[[noreturn]] inline void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw error_occurred{};
}

// OSError (or its 3.x subclass for that errno), with the file name where the
// failure names one.
inline void set_error(const velmora::os_error& e) {
    errno = e.error;
    if (e.path.empty())
        PyErr_SetFromErrno(PyExc_OSError);
    else
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.path.c_str());
}
[[noreturn]] inline void raise(const velmora::os_error& e) {
    set_error(e);
    throw error_occurred{};
}

// The pending error, taken off the indicator and normalised, so that its value
// is the exception instance. restore() puts it back; otherwise it is dropped.
class pending_error {
public:
    pending_error() {
        PyErr_Fetch(&type_, &value_, &traceback_);
        PyErr_NormalizeException(&type_, &value_, &traceback_);
    }
    ~pending_error() {
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }
    pending_error(const pending_error&) = delete;
    pending_error& operator=(const pending_error&) = delete;

    PyObject* value() const { return value_; }
    [[noreturn]] void restore() {
        PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr), std::exchange(traceback_, nullptr));
        throw error_occurred{};
    }
    // Hands (type, value, traceback) over, leaving this empty.
    void release(PyObject*& type, PyObject*& value, PyObject*& traceback) {
        type = std::exchange(type_, nullptr);
        value = std::exchange(value_, nullptr);
        traceback = std::exchange(traceback_, nullptr);
    }

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// --- Values

inline ref text(std::string_view s) {
    return check(compat::native_text(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline ref integer(long long v) { return check(compat::native_int(v)); }
inline ref boolean(bool v) { return ref::borrow(v ? Py_True : Py_False); }
inline ref none() { return ref::borrow(Py_None); }
inline ref new_list() { return check(PyList_New(0)); }

inline bool is_text(PyObject* o) { return compat::is_text(o); }
inline bool truth(PyObject* o) { return check_status(PyObject_IsTrue(o)) != 0; }

// The UTF-8 content of a text; TypeError for anything else.
std::string utf8(PyObject* o);

// The strict UTF-8 content of a text, or nothing when the interpreter's strict
// codec refuses it (see compat::strict_utf8_bytes); TypeError for anything else.
std::optional<std::string> strict_utf8(PyObject* o);

// The UTF-8 content of a text, borrowed from the text where the interpreter
// keeps it in that form, else copied; valid while the text lives. TypeError
// for anything else.
class utf8_view {
public:
    explicit utf8_view(PyObject* text);
    std::string_view view() const { return view_; }

private:
    std::string copy_;
    std::string_view view_;
};

// The printed form of any value, `str(o)`, as UTF-8.
std::string printed(PyObject* o);

inline void append(PyObject* list, const ref& item) { check_status(PyList_Append(list, item.get())); }

// A record: `collections.OrderedDict` on 2.7, `dict` on 3.x, keys in the given
// order on both.
ref new_record();
// The same, with room for `size` keys made at once where the type allows it.
ref new_record(Py_ssize_t size);
// The type of records, borrowed: dict on 3.x, collections.OrderedDict on 2.7.
PyObject* record_type();
void set_item(PyObject* map, std::string_view key, const ref& value);
inline void set_item(PyObject* map, const ref& key, const ref& value) {
    check_status(PyObject_SetItem(map, key.get(), value.get()));
}

// Records that all have the same keys in the same order, made many at a time.
class record_shape {
public:
    record_shape(const char* const* keys, std::size_t count);
    // The record of the keys, each with its value in `values`, in order.
    ref make(const ref* values) const;

private:
    std::vector<ref> keys_;
};

// --- Attributes and calls

inline ref attr(PyObject* o, const char* name) { return check(PyObject_GetAttrString(o, name)); }

// Arguments of a call: an owned reference is handed over, a borrowed pointer
// gains a reference of its own.
inline ref owned(ref&& r) { return std::move(r); }
inline ref owned(PyObject* p) { return ref::borrow(p); }

template <class... Args>
ref make_tuple(Args&&... args) {
    ref t = check(PyTuple_New(sizeof...(Args)));
    Py_ssize_t i = 0;
    // PyTuple_SET_ITEM steals the reference that owned() made.
    (PyTuple_SET_ITEM(t.get(), i++, owned(std::forward<Args>(args)).release()), ...);
    static_cast<void>(i);
    return t;
}

inline ref call(PyObject* callable, const ref& args, PyObject* kwargs = nullptr) {
    return check(PyObject_Call(callable, args.get(), kwargs));
}

// `self.name(*args)`, looked up at the time of the call so that an attribute set
// on the instance is honoured, as in a class written in Python.
template <class... Args>
ref call_method(PyObject* self, const char* name, Args&&... args) {
    return call(attr(self, name).get(), make_tuple(std::forward<Args>(args)...));
}

// Keyword arguments for a call: keywords({{"share_name", name.get()}}).
inline ref keywords(std::initializer_list<std::pair<const char*, PyObject*>> items) {
    ref map = check(PyDict_New());
    for (const auto& item : items) check_status(PyDict_SetItemString(map.get(), item.first, item.second));
    return map;
}

// `self.name(**kwargs)`, looked up at the time of the call like call_method.
inline ref call_method_kw(PyObject* self, const char* name, const ref& kwargs) {
    return call(attr(self, name).get(), make_tuple(), kwargs.get());
}

// --- Method boundary

namespace detail {
template <std::size_t N, std::size_t... I>
bool parse(PyObject* args, PyObject* kwargs, const char* format, const char* const* keywords,
           std::array<PyObject*, N>& values, std::index_sequence<I...>) {
    return PyArg_ParseTupleAndKeywords(args, kwargs, format, compat::keyword_list(keywords), &values[I]...) != 0;
}
}  // namespace detail

// The parameters of a method, by position or by name; `format` is the
// PyArg_ParseTupleAndKeywords format ("O|OO:name"). A parameter left out is
// NULL; the interpreter's usual TypeError refuses wrong counts.
template <std::size_t N>
std::array<PyObject*, N> params(PyObject* args, PyObject* kwargs, const char* format,
                                const std::array<const char*, N>& names) {
    std::array<const char*, N + 1> keywords{};
    for (std::size_t i = 0; i < N; ++i) keywords[i] = names[i];
    std::array<PyObject*, N> values{};
    if (!detail::parse(args, kwargs, format, keywords.data(), values, std::make_index_sequence<N>{}))
        throw error_occurred{};
    return values;
}

// A parameter's value, or None when it was left out.
inline PyObject* or_none(PyObject* p) { return p ? p : Py_None; }

// Translates C++ failures for Python. Deliberately no catch (...): glibc ends
// threads at interpreter shutdown with a forced unwind that must pass through.
template <class Fallback, class Body>
auto guarded(Fallback fallback, Body body) -> decltype(fallback) {
    try {
        return body();
    } catch (const error_occurred&) {
    } catch (const velmora::os_error& e) {
        set_error(e);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return fallback;
}

using method_body = ref (*)(PyObject* self, PyObject* args, PyObject* kwargs);

// Every method's C entry point. The instance comes first among the arguments,
// as for a function defined in a class body; the body gets it apart from the
// rest. A set error becomes NULL.
template <method_body Body>
PyObject* method(PyObject* /* m_self: always NULL */, PyObject* args, PyObject* kwargs) {
    return guarded(static_cast<PyObject*>(nullptr), [&] {
        const Py_ssize_t count = PyTuple_GET_SIZE(args);
        if (count < 1) raise(PyExc_TypeError, "an unbound method needs the instance as its first argument");
        // The body parses its own parameters, which do not include the instance.
        ref rest = check(PyTuple_GetSlice(args, 1, count));
        return Body(PyTuple_GET_ITEM(args, 0), rest.get(), kwargs).release();
    });
}

}  // namespace py

// A method table entry: the method `name`, whose body is `body`.
#define VELMORA_METHOD_AS(name, body, doc)                                                             \
    PyMethodDef {                                                                                      \
        name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&py::method<&body>)),     \
            METH_VARARGS | METH_KEYWORDS, doc                                                          \
    }

// The entry of the method `name`, whose body is `velmora::name`.
#define VELMORA_METHOD(name, doc) VELMORA_METHOD_AS(#name, velmora::name, doc)
