#include "frame/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "frame/gil.hpp"
#include "frame/host.hpp"

namespace velmora::store {

namespace {

// The locks this thread holds, innermost first, each keeping the one before
// it. A plain pointer, so that the module needs no thread-exit destructor.
thread_local const lock* innermost = nullptr;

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

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file's bytes; nothing when it is missing. Other failures are thrown.
std::optional<std::string> read_file(const std::string& path) {
    unique_fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in && errno == ENOENT) return std::nullopt;
    if (!in) throw os_error(errno, path);
    try {
        return read_all(in.get());
    } catch (const os_error& e) {
        throw os_error(e.error, path);
    }
}

// Copies the unreadable store to <path>.broken-<unix time> (or -2, -3, ... when
// that name is taken), so that the reset loses nothing; true once the copy is
// whole on disk, or when there is nothing to keep (an empty file). A copy,
// not a rename: the store keeps its name and inode. A copy that cannot be
// finished (a full disk) is removed again.
bool keep_broken_copy(const std::string& path) {
    std::string content;
    try {
        auto bytes = read_file(path);
        if (!bytes) return true;  // removed meanwhile: nothing to keep
        content = std::move(*bytes);
    } catch (const os_error&) {
        return false;
    }
    if (content.empty()) return true;

    const std::string base = path + ".broken-" + std::to_string(unix_time());
    for (int n = 1; n < 1000; ++n) {
        std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        bool whole = true;
        try {
            write_all(fd, content);
        } catch (const os_error&) {
            whole = false;
        }
        // Space a file system only promises is claimed by fsync at the latest.
        whole = whole && ::fsync(fd) == 0;
        whole = ::close(fd) == 0 && whole;
        if (!whole) ::unlink(name.c_str());
        return whole;
    }
    return false;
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

// Whether the error that is set tells of the file (or of the host's call),
// rather than of the process: MemoryError, or what is no Exception at all
// (KeyboardInterrupt), must go on, and never gets a good store reset or a
// failure answered in its place.
bool error_tells_of_the_file() {
    return PyErr_ExceptionMatches(PyExc_Exception) && !PyErr_ExceptionMatches(PyExc_MemoryError);
}

// Clears the error that is set when it tells of the file; throws it on otherwise.
void clear_file_error() {
    if (!error_tells_of_the_file()) throw py::error_occurred{};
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

// Puts the store's previous text back: `previous` through the host's
// writeFile, or, for a store that was missing, removes what the failed write
// left. When that fails too there is nothing more to try: the caller answers
// its own failure.
void put_back(const std::string& path, const std::optional<std::string>& previous) {
    if (!previous) {
        ::unlink(path.c_str());
        return;
    }
    try {
        host::write_file(path, *previous);
    } catch (const py::error_occurred&) {
        clear_file_error();
    }
}

// put_back while an error is pending: the error is kept aside for the host's
// call and goes on afterwards, unless the put-back met one that must go first.
[[noreturn]] void put_back_and_reraise(const std::string& path, const std::optional<std::string>& previous) {
    py::pending_error error;
    put_back(path, previous);
    error.restore();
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
    if (keep_broken_copy(path)) {
        host::write_file(path, "[]");
    } else {
        held.keep_unchanged(path);
    }
    return py::new_list();
}

py::ref dumps(PyObject* value) { return py::call(json_function("dumps").get(), py::make_tuple(value)); }

lock::lock(const std::string& store_path) : outer_(innermost) {
    const std::string folder = folder_of(store_path);
    for (;;) {
        unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // No folder, or a file in its place: no store in it can be written
        // either. Any other failure (no descriptor left) must not let a change
        // go on unlocked.
        if (!fd && (errno == ENOENT || errno == ENOTDIR)) break;
        if (!fd) throw os_error(errno, folder);
        struct stat held;
        if (::fstat(fd.get(), &held) != 0) throw os_error(errno, folder);
        // A thread that holds this folder's lock already passes.
        const std::pair<dev_t, ino_t> id{held.st_dev, held.st_ino};
        for (const lock* l = outer_; l && !owner_; l = l->outer_)
            if (l->fd_ && l->id_ == id) owner_ = l;
        if (owner_) break;
        lock_exclusive(fd.get(), folder);
        // A folder replaced by another while we waited is locked again under its name.
        struct stat named;
        if (::stat(folder.c_str(), &named) == 0 && named.st_dev == id.first && named.st_ino == id.second) {
            fd_ = std::move(fd);
            id_ = id;
            owner_ = this;
            break;
        }
    }
    innermost = this;
}

lock::~lock() { innermost = outer_; }

std::optional<std::string> lock::refusal(const std::string& path) const {
    if (!owner_) return std::nullopt;
    const auto& kept = owner_->unchangeable_;
    if (std::find(kept.begin(), kept.end(), path) == kept.end()) return std::nullopt;
    return "The store cannot be read and no copy of it could be kept: " + path;
}

void lock::keep_unchanged(const std::string& path) const {
    if (owner_) owner_->unchangeable_.push_back(path);
}

py::ref save(PyObject* self, const std::string& path, PyObject* list, const char* rebuild) {
    lock held(path);
    if (auto text = held.refusal(path)) return py::text(*text);
    std::optional<std::string> previous;
    try {
        previous = read_file(path);
    } catch (const os_error&) {
        return py::boolean(false);  // neither there to read nor missing: not written over
    }
    py::ref text = dumps(list);

    py::ref written;
    try {
        written = host::call("writeFile", py::text(path), std::move(text));
    } catch (const py::error_occurred&) {
        if (!error_tells_of_the_file()) put_back_and_reraise(path, previous);
        PyErr_Clear();
        written = py::boolean(false);
    }
    // A write that failed may have truncated the store, which also freed the
    // room for its previous text; a rebuild now could only drop what it held.
    if (written.get() == Py_False) {
        put_back(path, previous);
        return written;
    }

    py::ref rebuilt;
    try {
        rebuilt = py::call_method(self, rebuild);
    } catch (const py::error_occurred&) {
        put_back_and_reraise(path, previous);
    }
    if (py::is_text(rebuilt.get())) {
        put_back(path, previous);
        return rebuilt;
    }
    return written;
}

}  // namespace velmora::store
