#include "frame/change.hpp"

#include "frame/host.hpp"

namespace velmora {

std::optional<py::ref> unsaved(const py::ref& saved, const std::string& write_failure) {
    if (py::is_text(saved.get())) return host::return_msg(false, py::utf8(saved.get()));
    if (saved.get() != Py_False) return std::nullopt;
    return host::return_msg(false, write_failure);
}

std::optional<py::ref> unchangeable(const store::lock& held, const std::string& path) {
    if (auto text = held.refusal(path)) return host::return_msg(false, *text);
    return std::nullopt;
}

}  // namespace velmora
