// The records of the stores, as the actions look them up and read them.
#pragma once

#include <string>

#include "frame/py.hpp"

namespace velmora {

// stored == wanted, as the interpreter compares texts. A 2.7 str holds UTF-8,
// so a str and a unicode are compared as UTF-8 texts, not as bytes and code points.
bool same_text(PyObject* stored, PyObject* wanted);

// The index of the first record whose `key` equals `value` exactly, or -1.
Py_ssize_t position_of(PyObject* records, const char* key, PyObject* value);

// record[key], printed.
std::string printed_item(PyObject* record, const char* key);

// How a query that serves the host and other methods finds one record by its
// name (get_share_find, get_mount_find).
struct name_lookup {
    const char* format;       // of the parameters (get=None, <key>=None)
    const char* key;          // the name's field in the request and key in the record
    const char* not_found;    // the host's failure text for an unknown name
    py::ref (*records)(PyObject* self);  // the store's list, read afresh
};

// The record whose name is the host's field, trimmed, or the internal
// caller's name as it is. An unknown name gives the host its failure and an
// internal caller false.
py::ref find_by_name(PyObject* self, PyObject* args, PyObject* kwargs, const name_lookup& lookup);

}  // namespace velmora
