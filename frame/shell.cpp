#include "frame/shell.hpp"

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "frame/host.hpp"
#include "frame/spawn.hpp"

namespace velmora {

namespace {

constexpr const char* output_dir = "/dev/shm";
constexpr double step_seconds = 0.01;

// The GIL given up for a stretch that touches no Python object and taken back
// at its end; held() takes it for one short piece inside. The destructor may
// throw: at interpreter shutdown, taking the GIL ends the thread by a forced unwind.
class gil_released {
public:
    gil_released() : state_(PyEval_SaveThread()) {}
    ~gil_released() noexcept(false) {
        if (state_) PyEval_RestoreThread(state_);
    }
    gil_released(const gil_released&) = delete;
    gil_released& operator=(const gil_released&) = delete;

    template <class F>
    auto held(F f) {
        PyEval_RestoreThread(std::exchange(state_, nullptr));
        auto result = f();  // an exception leaves the GIL held, for the error it carries
        state_ = PyEval_SaveThread();
        return result;
    }

private:
    PyThreadState* state_;
};

// A signal interrupted a wait: the interpreter's handlers run now, as they would
// after a sleep; one that raises (KeyboardInterrupt) ends the wait with its error.
void run_signal_handlers(gil_released& gil) {
    gil.held([] { return py::check_status(PyErr_CheckSignals()); });
}

// `elapsed >= timeout` with the interpreter's meaning. A float or a plain int
// compares as its double, without the GIL; any other object is asked through
// the interpreter at each step.
class time_limit {
public:
    explicit time_limit(PyObject* timeout) : timeout_(timeout) {
        if (!PyFloat_CheckExact(timeout) && !py::compat::is_plain_int(timeout)) return;
        double value = PyFloat_AsDouble(timeout);
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();  // an int beyond a double: the interpreter compares it
            return;
        }
        value_ = value;
    }

    bool reached(double elapsed, gil_released& gil) const {
        if (value_) return elapsed >= *value_;
        return gil.held([&] {
            py::ref sum = py::check(PyFloat_FromDouble(elapsed));
            return py::check_status(PyObject_RichCompareBool(sum.get(), timeout_, Py_GE)) != 0;
        });
    }

private:
    PyObject* timeout_;
    std::optional<double> value_;
};

// Steps of 0.01 s whose double-precision sum is the elapsed time. The child is
// asked before every step; a step ends at once when the child ends, and the
// step that reaches the limit gives up even if the child ended during it.
bool ended_within(spawn::child& child, PyObject* timeout) {
    const time_limit limit(timeout);
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(step_seconds));
    gil_released gil;
    double elapsed = 0.0;
    for (;;) {
        if (child.ended()) return true;
        const auto deadline = std::chrono::steady_clock::now() + step;
        while (child.wait_until(deadline) == spawn::wake::signal) run_signal_handlers(gil);
        elapsed += step_seconds;
        if (limit.reached(elapsed, gil)) return false;
    }
}

void wait_without_limit(spawn::child& child) {
    gil_released gil;
    while (child.wait() == spawn::wake::signal) run_signal_handlers(gil);
}

// The command line as the bytes the system gets.
std::string command_line(PyObject* cmdstring) {
    std::string command = py::utf8(cmdstring);
    if (command.find('\0') != std::string::npos) py::raise(PyExc_ValueError, "embedded null byte");
    return command;
}

struct outputs {
    std::string out;
    std::string err;
    bool timed_out = false;
};

outputs run(PyObject* cmdstring, PyObject* timeout, PyObject* shell) {
    // The two output files, named after the command where they need a name.
    const std::string prefix = "zarnex_" + py::utf8(host::call("md5", cmdstring).get());
    spawn::unique_fd out = spawn::anonymous_file(output_dir, prefix, "_succ");
    spawn::unique_fd err = spawn::anonymous_file(output_dir, prefix, "_err");

    // Started with the GIL held: posix_spawn reads `environ`, which other
    // threads change only while they hold it.
    const std::string command = command_line(cmdstring);
    spawn::child child = py::truth(shell) ? spawn::start({"/bin/sh", "-c", command}, false, out.get(), err.get())
                                          : spawn::start({command}, true, out.get(), err.get());

    // A child that outlives this call is handed to the reaper by its destructor.
    if (py::truth(timeout)) {
        if (!ended_within(child, timeout)) return {"", "", true};
    } else {
        wait_without_limit(child);
    }

    gil_released gil;
    outputs read;
    read.out = spawn::read_all(out.get());
    read.err = spawn::read_all(err.get());
    return read;
}

// The run under one guard: any failure, the interpreter's or the system's,
// comes back as the interpreter's error indicator and no outputs.
std::optional<outputs> guarded_run(PyObject* cmdstring, PyObject* timeout, PyObject* shell) {
    return py::guarded(std::optional<outputs>{}, [&]() -> std::optional<outputs> {
        try {
            return run(cmdstring, timeout, shell);
        } catch (const spawn::os_error& e) {
            if (!e.path.empty()) py::raise_os_error(e.error, e.path);
            errno = e.error;
            PyErr_SetFromErrno(PyExc_OSError);
            throw py::error_set{};
        }
    });
}

// An error made the one being handled while this lives, as inside an `except`
// block; the earlier state comes back at its end.
class handling {
public:
    handling(PyObject* type, PyObject* value, PyObject* traceback) : type_(type), value_(value), traceback_(traceback) {
        py::compat::attach_traceback(value_, traceback_);
        py::compat::exchange_handled_exception(type_, value_, traceback_);
    }
    ~handling() {
        py::compat::exchange_handled_exception(type_, value_, traceback_);
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }
    handling(const handling&) = delete;
    handling& operator=(const handling&) = delete;

private:
    PyObject* type_;
    PyObject* value_;
    PyObject* traceback_;
};

// ("", get_error_info()) for the error that is set. The host's get_error_info
// typically formats sys.exc_info(), so the error is the handled one by then.
py::ref error_reply() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    handling error(type, value, traceback);
    py::ref info = host::call("get_error_info");
    return py::tuple(py::text(""), std::move(info));
}

py::ref text_or_null(const std::string& s) {
    return py::ref::steal(py::compat::strict_utf8_text(s.data(), static_cast<Py_ssize_t>(s.size())));
}

py::ref bytes(const std::string& s) {
    return py::check(PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// Each item as strict UTF-8 text, item 0 first. The first that fails keeps the
// bytes read, and so does every item after it.
py::ref decoded(const std::string& out, const std::string& err) {
    py::ref first = text_or_null(out);
    py::ref second;
    if (first) second = text_or_null(err);
    PyErr_Clear();  // a failed decoding is no error of the call
    if (!first) first = bytes(out);
    if (!second) second = bytes(err);
    return py::tuple(std::move(first), std::move(second));
}

}  // namespace

py::ref exec_shell(PyObject* self, PyObject* args, PyObject* kwargs) {
    static_cast<void>(self);
    const auto given = py::params<3>(args, kwargs, "O|OO:exec_shell", {"cmdstring", "timeout", "shell"});
    PyObject* const cmdstring = given[0];
    PyObject* const timeout = py::or_none(given[1]);
    PyObject* const shell = given[2] ? given[2] : Py_True;

    // The interpreter's process and temporary-file modules, on every call and
    // outside the guard, so that a host that cannot import them gets that error.
    // Once imported, each is a look-up in sys.modules.
    py::check(PyImport_ImportModule("subprocess"));
    py::check(PyImport_ImportModule("tempfile"));

    // Children that earlier time-outs left running and that have ended since.
    spawn::reap_abandoned();

    std::optional<outputs> result = guarded_run(cmdstring, timeout, shell);
    if (!result) return error_reply();
    if (result->timed_out) return py::tuple(py::text(""), py::text("Timed out"));
    return decoded(result->out, result->err);
}

}  // namespace velmora
