/*
 * Runs `nfsstat -l`, scans the text into groups of spans and turns them into a dict of dicts. The
 * spans are only positions in `output`, so that object has to stay alive and unchanged until the
 * last substring is cut.
 */
#include "stats/nfsstat.hpp"

#include <vector>

#include "core/nfsstat_scan.hpp"
#include "frame/scan.hpp"
#include "stats/tool.hpp"

namespace velmora {

py::ref get_nfsstat(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    py::params<1>(args, kwargs, "|O:get_nfsstat", {"get"});

    const py::ref output = tool_output("nfsstat", "-l");
    const std::vector<nfsstat_group> groups =
        py::scan_text(output.get(), [](auto text, const char_classes& classes) { return scan_nfsstat(text, classes); });

    const py::ref blank = py::text(" "), underscore = py::text("_"), other = py::text("other");
    py::ref counters = py::new_record();
    // A label "nfs v3 server" becomes the key "nfs_v3_server"; a group whose key is already
    // present would replace the earlier dict whole, not merge with it.
    for (const nfsstat_group& group : groups) {
        // label.replace(" ", "_"): only blanks; a tab stays a tab.
        py::ref key = py::call_method(py::substring(output.get(), group.label).get(), "replace", blank.get(),
                                      underscore.get());
        py::ref values = py::new_record();
        for (const nfsstat_counter& counter : group.counters) {
            // The scanner flags the counter named "null", which is reported as "other": "null: 36"
            // gives {"other": 36}.
            py::ref name = counter.null ? py::ref::borrow(other.get()) : py::substring(output.get(), counter.name);
            // int(): a run of digits of any length is an exact int.
            py::ref value = py::call(py::compat::int_type(), py::make_tuple(py::substring(output.get(), counter.value)));
            py::set_item(values.get(), name, value);
        }
        py::set_item(counters.get(), key, values);
    }
    return counters;
}

}  // namespace velmora
