#include "stats/nfsiostat.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/nfsiostat_scan.hpp"
#include "frame/scan.hpp"
#include "stats/tool.hpp"

namespace velmora {

namespace {

using figure_values = std::array<py::ref, iostat_size>;

// float() of each figure, an empty one (a row the report leaves out) being
// 0.0; false when float() refuses one ("." or "1.2.3"), which leaves the mount
// out rather than failing the whole report.
bool read_figures(py::float_reader& read, const iostat_piece& piece, figure_values& values) {
    for (std::size_t i = 0; i < iostat_size; ++i) {
        const span figure = piece.figures[i];
        if (figure.size == 0) {
            values[i] = py::check(PyFloat_FromDouble(0.0));
            continue;
        }
        std::optional<py::ref> value = read(figure);
        if (!value) return false;
        values[i] = std::move(*value);
    }
    return true;
}

}  // namespace

py::ref get_nfsiostat(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    py::params<1>(args, kwargs, "|O:get_nfsiostat", {"get"});

    const py::ref output = tool_output("nfsiostat", "-adp");
    const std::vector<iostat_piece> pieces =
        py::scan_text(output.get(), [](auto text, const char_classes& classes) { return scan_nfsiostat(text, classes); });

    const py::record_shape iostat(iostat_keys, iostat_size);
    py::ref mounts = py::new_record();
    py::float_reader read(output.get());
    figure_values values;
    for (const iostat_piece& piece : pieces) {
        if (!read_figures(read, piece, values)) continue;
        // A later piece of the same mount point replaces the figures and keeps
        // the place of the first, as setting a key of a dict does.
        py::set_item(mounts.get(), py::substring(output.get(), piece.mount_point), iostat.make(values.data()));
    }
    return mounts;
}

}  // namespace velmora
