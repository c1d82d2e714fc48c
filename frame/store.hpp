// A store file of the plug-in: a JSON array in the interpreter's own json text,
// read and written through the host, changed one load-change-save at a time,
// and changed wholly or not at all. Both stores use this one machinery:
//
//     store::lock held(path);                 // the change begins
//     py::ref list = store::load(path);       // (through self.get_*_config)
//     if (auto text = held.refusal(path)) ... // the store must not be saved over
//     ... change the list ...
//     py::ref result = store::save(self, path, list, "write_*_conf");
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "frame/py.hpp"

namespace velmora::store {

// The value held by the store at `path`: a new empty list when the file is
// missing. When it cannot be read or parsed, its content is first kept beside
// it as <path>.broken-<unix time> (-2, -3, ... when taken) and then the file is
// reset to "[]"; when that copy cannot be written whole, the file is left as it
// is, and the change under way (see lock) is told so: the store then reads as
// an empty list, and must not be saved over.
py::ref load(const std::string& path);

// json.dumps(value), the interpreter's json module at its defaults.
py::ref dumps(PyObject* value);

// One change of a store at a time: an exclusive advisory lock (flock) on the
// folder that holds the store, not on the store itself, so that it holds also
// while the store file is missing or replaced, and needs no file of its own.
// Held while the object lives. It serialises threads as well as processes,
// since each lock opens the folder afresh; a thread that holds the lock of a
// folder already passes (locks nest, innermost last). A folder that cannot be
// opened (missing, or a file in its place) is not locked: no store in it can
// be written either. The two stores of one folder share its lock.
class lock {
public:
    // Locks the folder of the store at `store_path` ("." when the path has no "/").
    explicit lock(const std::string& store_path);
    ~lock();
    lock(const lock&) = delete;
    lock& operator=(const lock&) = delete;

    // The failure to answer instead of changing the store at `path`: set when
    // a load during this change found it unreadable and could not keep a
    // copy, so left it as it is. Names the store.
    std::optional<std::string> refusal(const std::string& path) const;

private:
    friend py::ref load(const std::string& path);
    void keep_unchanged(const std::string& path) const;

    unique_fd fd_;                         // the locked folder; empty when this lock passes
    std::pair<dev_t, ino_t> id_{};         // the folder's device and inode
    const lock* outer_ = nullptr;          // the lock this thread took before this one
    const lock* owner_ = nullptr;          // the lock holding the folder: this, an outer one, or none
    mutable std::vector<std::string> unchangeable_;  // on the owner: stores left unreadable
};

// Saves `list` as the store at `path`, then rebuilds what is made from the
// store with `self.<rebuild>()` (looked up by name at the time of the call),
// under the store's lock, so that a change is made wholly or not at all:
//
// - The store's text is read just before the write (its bytes, or "missing").
//   A store that is neither readable nor missing is not written: False.
// - json.dumps(list) is written with the host's writeFile. When that answers
//   False or raises an Exception (not MemoryError), the previous text is
//   written back (a store that was missing is removed again), nothing is
//   rebuilt, and the result is False. Any other error is re-raised after the
//   text is back.
// - The rebuild returns None when done, or a text: its failure, when it
//   changed nothing of the system (wrote nothing, ran nothing). On a text the
//   previous store text is put back and that text is the result. An error
//   raised by the rebuild puts the previous text back and is re-raised.
// - A store that a load of this change left unreadable (lock::refusal) is not
//   written: the refusal's text is the result.
// - Otherwise the result is the host's writeFile result, as the store's own
//   save method answers it.
//
// So callers tell the outcome by the result: False (the store could not be
// written), a text (the failure to answer), anything else (saved and rebuilt).
py::ref save(PyObject* self, const std::string& path, PyObject* list, const char* rebuild);

}  // namespace velmora::store
