#include "stats/nfsiostat.hpp"

#include <array>
#include <vector>

#include "core/nfsiostat_scan.hpp"
#include "frame/gil.hpp"
#include "frame/scan.hpp"
#include "stats/tool.hpp"

namespace velmora {

namespace {

using figure_values = std::array<py::ref, iostat_size>;

// float() of each figure, an empty one (a row the report leaves out) being
// 0.0; false when float() refuses one with ValueError ("." or "1.2.3"), which
// leaves the mount out rather than failing the whole report.
bool read_figures(PyObject* output, const iostat_piece& piece, figure_values& values) {
    for (std::size_t i = 0; i < iostat_size; ++i) {
        const span figure = piece.figures[i];
        if (figure.size == 0) {
            values[i] = py::check(PyFloat_FromDouble(0.0));
            continue;
        }
        PyObject* value = py::compat::float_of_text(py::substring(output, figure).get());
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_occurred{};
            PyErr_Clear();
            return false;
        }
        values[i] = py::ref::steal(value);
    }
    return true;
}

}  // namespace

py::ref get_nfsiostat(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    py::params<1>(args, kwargs, "|O:get_nfsiostat", {"get"});

    const py::ref output = tool_output("nfsiostat", "-adp");
    const char_classes& classes = py::re_classes();
    const std::vector<iostat_piece> pieces = py::scan_units(output.get(), [&](auto text) {
        py::gil_released gil;
        return scan_nfsiostat(text, classes);
    });

    std::array<py::ref, iostat_size> keys;
    for (std::size_t i = 0; i < iostat_size; ++i) keys[i] = py::text(iostat_keys[i]);
    py::ref mounts = py::new_record();
    figure_values values;
    for (const iostat_piece& piece : pieces) {
        if (!read_figures(output.get(), piece, values)) continue;
        py::ref iostat = py::new_record();
        for (std::size_t i = 0; i < iostat_size; ++i) py::set_item(iostat.get(), keys[i], values[i]);
        // A later piece of the same mount point replaces the figures and keeps
        // the place of the first, as setting a key of a dict does.
        py::set_item(mounts.get(), py::substring(output.get(), piece.mount_point), iostat);
    }
    return mounts;
}

}  // namespace velmora
