// What the actions that change a store share: the answer when the change
// could not be made.
#pragma once

#include <optional>
#include <string>

#include "frame/py.hpp"
#include "frame/store.hpp"

namespace velmora {

// The failure to answer for what a store's save method gave back (see
// store::save), or nothing when the change was made: a text is the failure
// itself, False is `write_failure`.
std::optional<py::ref> unsaved(const py::ref& saved, const std::string& write_failure);

// The failure to answer when a load under `held` found the store at `path`
// unreadable and could not keep it aside, so that it must not be saved over.
std::optional<py::ref> unchangeable(const store::lock& held, const std::string& path);

}  // namespace velmora
