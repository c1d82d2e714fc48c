// The mount configuration actions: lookup, creation and change.
#pragma once

#include <optional>

#include "frame/py.hpp"
#include "frame/store.hpp"

namespace velmora {

// Internal: whether a mount of another name has exactly this mount point.
py::ref is_exists_mount_path(PyObject* self, PyObject* args, PyObject* kwargs);
// Action and query (host calls and internal ones, told apart by `get`).
py::ref get_mount_find(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref create_mount(PyObject* self, PyObject* args, PyObject* kwargs);
py::ref modify_mount(PyObject* self, PyObject* args, PyObject* kwargs);

// What every change of the mount store shares (the removal as well): the list
// that a change under `held` works on, into `mounts`, or the failure to answer
// when the store must not be saved over; and the save, or the failure to
// answer when the change was not made.
std::optional<py::ref> load_mounts_for_change(PyObject* self, const store::lock& held, py::ref& mounts);
std::optional<py::ref> save_mounts(PyObject* self, PyObject* mounts);

}  // namespace velmora
