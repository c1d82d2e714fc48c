#include "client/disk_mounts.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/df_output.hpp"
#include "core/mount_point.hpp"
#include "core/mount_table.hpp"
#include "core/text.hpp"
#include "frame/shell.hpp"

namespace velmora {

namespace {

constexpr const char* df_command = "df -B 1 -PT";
constexpr const char* nfs_table_command = "mount -l|grep 'type nfs'";
// Each listing gives up after 3 seconds: df blocks on a dead NFS server.
constexpr long listing_seconds = 3;

constexpr std::array<const char*, 7> df_keys = {"filesystem", "type",     "size",      "used_size",
                                                "available_size", "used_pre", "mount_path"};

// The keys as texts, made once per listing rather than once per record.
struct record_keys {
    std::array<py::ref, 7> keys;
    record_keys() {
        for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = py::text(df_keys[i]);
    }
};

// A record of the seven keys in their order.
py::ref record_of(const record_keys& k, const std::array<py::ref, 7>& values) {
    py::ref record = py::new_record(static_cast<Py_ssize_t>(values.size()));
    const bool dict = PyDict_CheckExact(record.get());
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* const key = k.keys[i].get();
        py::check_status(dict ? PyDict_SetItem(record.get(), key, values[i].get())
                              : PyObject_SetItem(record.get(), key, values[i].get()));
    }
    return record;
}

// `self.exec_shell(command, timeout=3)[0]`: the standard output alone.
py::ref listing_output(PyObject* self, const char* command) {
    py::ref result = exec_shell_within(self, command, listing_seconds);
    return py::check(PySequence_GetItem(result.get(), 0));
}

// The UTF-8 content of the output. Output the runner could not decode fails
// as `output.split("\n")` does on it: a bytes output raises the interpreter's
// own TypeError.
py::utf8_view output_text(PyObject* output) {
    if (!py::is_text(output)) py::call_method(output, "split", py::text("\n"));
    return py::utf8_view(output);
}

// The texts of one listing's fields. An ASCII listing, nearly every one,
// skips the UTF-8 decoder; the columns of few distinct values (the type, the
// use) share one text per value, as immutable texts may.
class field_texts {
public:
    explicit field_texts(std::string_view output) : ascii_(is_ascii(output)) {}

    py::ref operator()(std::string_view s) const {
        if (!ascii_) return py::text(s);
        return py::check(py::compat::ascii_text(s.data(), static_cast<Py_ssize_t>(s.size())));
    }

    py::ref shared(std::string_view s) {
        for (const auto& seen : seen_)
            if (seen.first == s) return py::ref::borrow(seen.second.get());
        py::ref text = (*this)(s);
        if (seen_.size() < max_shared) seen_.emplace_back(s, py::ref::borrow(text.get()));
        return text;
    }

private:
    static constexpr std::size_t max_shared = 32;
    bool ascii_;
    std::vector<std::pair<std::string_view, py::ref>> seen_;
};

py::ref df_records(std::string_view output) {
    const record_keys k;
    field_texts text(output);
    py::ref records = py::new_list();
    for (const df_line& l : parse_df(output)) {
        py::append(records.get(), record_of(k, {text(l.filesystem), text.shared(l.type), text(l.size),
                                                text(l.used_size), text(l.available_size),
                                                text.shared(l.used_pre), text(l.mount_path)}));
    }
    return records;
}

// The mount table gives no sizes: they are the integer 0, the use "0%".
py::ref nfs_table_records(std::string_view output) {
    const record_keys k;
    const field_texts text(output);
    py::ref records = py::new_list();
    for (const mount_table_line& l : parse_mount_table(output)) {
        py::append(records.get(), record_of(k, {text(l.filesystem), py::text("nfs"), py::integer(0),
                                                py::integer(0), py::integer(0), py::text("0%"),
                                                text(l.mount_path)}));
    }
    return records;
}

// Mount points compared in their normal form, so that "/mnt/data/", "//mnt/data"
// or "data" typed in the host's working directory finds what df lists. The
// working directory is asked only for a relative path.
class mount_point_match {
public:
    explicit mount_point_match(PyObject* wanted) : wanted_(wanted) {
        if (py::is_text(wanted)) normal_ = normal_form_(py::utf8(wanted));
    }

    bool operator()(PyObject* listed) {
        if (!normal_ || !py::is_text(listed))
            return py::check_status(PyObject_RichCompareBool(listed, wanted_, Py_EQ)) != 0;
        // A listing of many mounts is searched once per configured mount:
        // what df lists is normal already, and compared without a copy.
        const py::utf8_view view(listed);
        if (view.view() == *normal_) return true;
        if (is_normal_mount_point(view.view())) return false;
        return normal_form_(view.view()) == *normal_;
    }

private:
    mount_point_normaliser normal_form_;
    PyObject* wanted_;
    std::optional<std::string> normal_;
};

}  // namespace

py::ref get_disk_mounts(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<1>(args, kwargs, "|O:get_disk_mounts", {"get"});  // the request is never read

    // Any output at all is df's answer, even one in which no line qualifies.
    py::ref output = listing_output(self, df_command);
    if (py::truth(output.get())) return df_records(output_text(output.get()).view());

    output = listing_output(self, nfs_table_command);
    if (!py::truth(output.get())) return py::new_list();
    return nfs_table_records(output_text(output.get()).view());
}

py::ref get_mount(PyObject* self, PyObject* args, PyObject* kwargs) {
    const auto given = py::params<2>(args, kwargs, "O|O:get_mount", {"mount_path", "force"});
    PyObject* const mount_path = given[0];
    const bool force = given[1] && py::truth(given[1]);

    // The listing is kept on the instance; the class's empty list stays as it is.
    py::ref mounts = py::attr(self, "_mounts");
    if (force || !py::truth(mounts.get())) {
        mounts = py::call_method(self, "get_disk_mounts");
        py::check_status(PyObject_SetAttrString(self, "_mounts", mounts.get()));
    }

    py::ref key = py::text("mount_path");
    mount_point_match matches(mount_path);
    py::ref iterator = py::check(PyObject_GetIter(mounts.get()));
    while (py::ref mount = py::ref::steal(PyIter_Next(iterator.get()))) {
        py::ref listed = py::check(PyObject_GetItem(mount.get(), key.get()));
        if (matches(listed.get())) return mount;
    }
    py::check_pending();
    return py::none();
}

}  // namespace velmora
