#include "client/mount_list.hpp"

#include <string>
#include <unordered_map>

#include "core/mount_point.hpp"
#include "core/octal_escapes.hpp"

namespace velmora {

namespace {

// The I/O figures of one mount point in the report of get_nfsiostat. A key
// that is the mount point's text is taken as it is; otherwise the mount point
// is found the way the system lists it: both sides lexically normalised, and
// the report's octal escapes (the kernel's "\040" for a blank) decoded for the
// comparison alone.
class figures_by_mount_point {
public:
    explicit figures_by_mount_point(PyObject* report) : report_(report) {}

    // The figures of `mount_path`, or NULL.
    py::ref find(PyObject* mount_path) {
        if (py::check_status(PySequence_Contains(report_, mount_path)))  // `mount_path in report`
            return py::check(PyObject_GetItem(report_, mount_path));
        if (!py::is_text(mount_path)) return {};
        if (!indexed_) index();
        auto found = by_normal_form_.find(normal_form_(py::utf8(mount_path)));
        if (found == by_normal_form_.end()) return {};
        return py::ref::borrow(found->second.get());
    }

private:
    // Built on the first mount point that is not a key as it stands; the
    // first key of each normal form wins, as the report orders them.
    void index() {
        indexed_ = true;
        py::ref keys = py::check(PyObject_GetIter(report_));
        while (py::ref key = py::ref::steal(PyIter_Next(keys.get()))) {
            if (!py::is_text(key.get())) continue;
            std::string form = normal_form_(decode_octal_escapes(py::utf8(key.get())));
            if (by_normal_form_.count(form)) continue;
            by_normal_form_.emplace(std::move(form), py::check(PyObject_GetItem(report_, key.get())));
        }
        py::check_pending();
    }

    mount_point_normaliser normal_form_;
    PyObject* report_;
    bool indexed_ = false;
    std::unordered_map<std::string, py::ref> by_normal_form_;
};

}  // namespace

py::ref get_mount_list(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<1>(args, kwargs, "O:get_mount_list", {"get"});  // required, never read

    py::ref mounts = py::call_method(self, "get_mount_config");
    // Once per call, before any record, also for an empty store.
    py::ref report = py::call_method(self, "get_nfsiostat");
    figures_by_mount_point figures(report.get());

    // Each record completed in place: the reply is the loaded list, so the
    // two keys follow the stored ones, and nothing goes back to the store.
    py::ref key = py::text("mount_path");
    py::ref records = py::check(PyObject_GetIter(mounts.get()));
    while (py::ref mount = py::ref::steal(PyIter_Next(records.get()))) {
        py::ref mount_path = py::check(PyObject_GetItem(mount.get(), key.get()));
        py::ref info = py::call_method(self, "get_mount", mount_path.get());
        py::set_item(mount.get(), "mount_info", py::truth(info.get()) ? std::move(info) : py::boolean(false));
        py::ref iostat = figures.find(mount_path.get());
        py::set_item(mount.get(), "iostat", iostat ? std::move(iostat) : py::boolean(false));
    }
    py::check_pending();
    return mounts;
}

}  // namespace velmora
