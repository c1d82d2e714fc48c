// A store file of the plug-in: a JSON array in the interpreter's own json text,
// read and written through the host, changed one load-change-save at a time.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "core/files.hpp"
#include "frame/py.hpp"

namespace velmora::store {

// The value held by the store at `path`: a new empty list when the file is
// missing; when it cannot be read or parsed, its content is first kept beside
// it as <path>.broken-<unix time> and the file is reset to "[]".
py::ref load(const std::string& path);

// json.dumps(value), the interpreter's json module at its defaults.
py::ref dumps(PyObject* value);

// An exclusive advisory lock (flock) on the store file itself, held while the
// object lives. It serialises threads as well as processes, since each lock
// opens the file afresh; a thread that holds it already passes. A missing store
// is not locked: there is nothing in it to lose.
class lock {
public:
    explicit lock(const std::string& path);
    ~lock();
    lock(const lock&) = delete;
    lock& operator=(const lock&) = delete;

private:
    unique_fd fd_;
    std::pair<dev_t, ino_t> id_{};
};

}  // namespace velmora::store
