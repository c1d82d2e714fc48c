#include "frame/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "frame/host.hpp"
#include "frame/gil.hpp"

namespace velmora::store {

namespace {

py::ref json_function(const char* name) {
    py::ref json = py::check(PyImport_ImportModule("json"));
    return py::attr(json.get(), name);
}

// json.loads(text); where records are not plain dicts (2.7), objects are
// built as records so that their keys keep the file's order.
py::ref parse(PyObject* text) {
    py::ref loads = json_function("loads");
    PyObject* record = py::record_type();
    if (record == reinterpret_cast<PyObject*>(&PyDict_Type)) return py::call(loads.get(), py::make_tuple(text));
    return py::call(loads.get(), py::make_tuple(text), py::keywords({{"object_pairs_hook", record}}).get());
}

// Copies the unreadable store to <path>.broken-<unix time> (or -2, -3, ... when
// that name is taken), so that the reset loses nothing. A copy, not a rename:
// the store keeps its inode, and with it the lock that a caller may hold on it.
// An empty file holds nothing worth keeping.
void keep_broken_copy(const std::string& path) {
    std::string content;
    try {
        unique_fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in) return;
        content = read_all(in.get());
    } catch (const os_error&) {
        return;
    }
    if (content.empty()) return;

    const std::string base = path + ".broken-" + std::to_string(unix_time());
    for (int n = 1; n < 1000; ++n) {
        std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        unique_fd out(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out && errno == EEXIST) continue;
        if (!out) return;
        try {
            write_all(out.get(), content);
        } catch (const os_error&) {
            ::unlink(name.c_str());
        }
        return;
    }
}

// flock(LOCK_EX), waiting with the GIL released so that the thread holding the
// lock can run on. A signal that the interpreter turns into an exception ends
// the wait.
void lock_exclusive(int fd, const std::string& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) throw os_error(errno, path);
    py::gil_released gil;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) throw os_error(errno, path);
        gil.run_signal_handlers();
    }
}

// The store files that this thread holds locked, by device and inode: a lock
// taken again inside a locked change (the reset of a broken store read by a
// create) must not wait for the thread itself.
thread_local std::vector<std::pair<dev_t, ino_t>> held_by_this_thread;

bool held_here(const std::pair<dev_t, ino_t>& id) {
    return std::find(held_by_this_thread.begin(), held_by_this_thread.end(), id) != held_by_this_thread.end();
}

// Clears the error that is set when it tells of the file; an error that says
// nothing about it (MemoryError, or what is no Exception at all, such as
// KeyboardInterrupt) goes on, so that it never gets a good store reset.
void clear_file_error() {
    if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError))
        throw py::error_occurred{};
    PyErr_Clear();
}

// The store's value, or nothing when it cannot be read or parsed: the host's
// readFile raised or gave no text, or the text is not JSON that can be read.
std::optional<py::ref> try_load(const std::string& path) {
    try {
        py::ref content = host::call("readFile", py::text(path));
        if (py::is_text(content.get())) return parse(content.get());
    } catch (const py::error_occurred&) {
        clear_file_error();
    }
    return std::nullopt;
}

}  // namespace

py::ref load(const std::string& path) {
    if (!path_exists(path)) return py::new_list();
    if (auto value = try_load(path)) return std::move(*value);
    // The reset is a change like any other: made under the lock, and only when
    // the file is still unreadable, so that a save since the read is kept.
    lock held(path);
    if (!path_exists(path)) return py::new_list();  // removed meanwhile: it stays missing
    if (auto value = try_load(path)) return std::move(*value);
    keep_broken_copy(path);
    host::write_file(path, "[]");
    return py::new_list();
}

py::ref dumps(PyObject* value) { return py::call(json_function("dumps").get(), py::make_tuple(value)); }

lock::lock(const std::string& path) {
    for (;;) {
        // A store that cannot be opened is not locked: the read or write that
        // follows fails on its own, as it would without the lock.
        unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return;
        struct stat held;
        if (::fstat(fd.get(), &held) != 0 || held_here({held.st_dev, held.st_ino})) return;
        lock_exclusive(fd.get(), path);
        // A store replaced by a new file while we waited (a writer that renames
        // into place) is locked again under its name.
        struct stat named;
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            fd_ = std::move(fd);
            id_ = {held.st_dev, held.st_ino};
            held_by_this_thread.push_back(id_);
            return;
        }
    }
}

lock::~lock() {
    if (!fd_) return;
    held_by_this_thread.erase(std::find(held_by_this_thread.begin(), held_by_this_thread.end(), id_));
}

}  // namespace velmora::store
