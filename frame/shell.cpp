#include "frame/shell.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "frame/host.hpp"
#include "core/spawn.hpp"
#include "frame/gil.hpp"

namespace velmora {

namespace {

constexpr const char* output_dir = "/dev/shm";
// Deliberate: the limit is measured as a sum of 0.01-second steps in double
// precision, `elapsed += 0.01` as the Python loop does, not by the clock, so
// that a limit of 3 gives up after the 301st step exactly as callers expect.
constexpr double step_seconds = 0.01;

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

    bool reached(double elapsed, py::gil_released& gil) const {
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
bool ended_within(spawn::child& child, const time_limit& limit, py::gil_released& gil) {
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(step_seconds));
    double elapsed = 0.0;
    for (;;) {
        if (child.ended()) return true;
        const auto deadline = std::chrono::steady_clock::now() + step;
        while (child.wait_until(deadline) == spawn::wake::signal) gil.run_signal_handlers();
        // A signal that came between two waits interrupted neither (without a
        // pidfd, the waits are 1 ms sleeps): its handlers run at the step's end.
        gil.run_signal_handlers();
        elapsed += step_seconds;
        if (limit.reached(elapsed, gil)) return false;
    }
}

void wait_without_limit(spawn::child& child, py::gil_released& gil) {
    while (child.wait() == spawn::wake::signal) gil.run_signal_handlers();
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
    // The two output files, named after the command where they need a name:
    // public.md5(cmdstring) is asked on every call, as the host's own runner
    // does, even where the file gets no name (a failing md5 fails the run).
    const std::string prefix = "zarnex_" + py::utf8(host::call("md5", cmdstring).get());
    unique_fd out = spawn::anonymous_file(output_dir, prefix, "_succ");
    unique_fd err = spawn::anonymous_file(output_dir, prefix, "_err");

    // Started with the GIL held: the child reads `environ`, which other
    // threads change only while they hold it.
    const std::string command = command_line(cmdstring);
    spawn::child child = py::truth(shell) ? spawn::start({"/bin/sh", "-c", command}, false, out.get(), err.get())
                                          : spawn::start({command}, true, out.get(), err.get());

    // A child that outlives this call is handed to the reaper by its destructor.
    const bool limited = py::truth(timeout);
    const time_limit limit(timeout);
    // A signal that came while the child was being started (signals are
    // blocked around the clone) interrupts no wait: its handlers run now.
    py::check_status(PyErr_CheckSignals());
    py::gil_released gil;
    if (limited) {
        if (!ended_within(child, limit, gil)) return {"", "", true};
    } else {
        wait_without_limit(child, gil);
    }

    // Each output as it was when the child ended: a writer that it left in the
    // background (`yes &`) may go on filling the file, and none of that is read.
    const std::size_t out_size = file_size(out.get());
    const std::size_t err_size = file_size(err.get());
    outputs read;
    read.out = read_prefix(out.get(), out_size);
    read.err = read_prefix(err.get(), err_size);
    return read;
}

// The run under one guard: any failure, the interpreter's or the system's,
// comes back as the interpreter's error indicator and no outputs.
std::optional<outputs> guarded_run(PyObject* cmdstring, PyObject* timeout, PyObject* shell) {
    return py::guarded(std::optional<outputs>{}, [&]() -> std::optional<outputs> { return run(cmdstring, timeout, shell); });
}

// The pending error made the one being handled while this lives, as inside an
// `except` block; the earlier state comes back at its end.
class handling {
public:
    explicit handling(py::pending_error& error) {
        error.release(type_, value_, traceback_);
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
    py::pending_error error;
    handling handled(error);
    py::ref info = host::call("get_error_info");
    return py::make_tuple(py::text(""), std::move(info));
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
    return py::make_tuple(std::move(first), std::move(second));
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
    if (result->timed_out) return py::make_tuple(py::text(""), py::text("Timed out"));
    return decoded(result->out, result->err);
}

py::ref exec_shell_within(PyObject* self, std::string_view command, long seconds) {
    py::ref timeout = py::integer(seconds);
    return py::call(py::attr(self, "exec_shell").get(), py::make_tuple(py::text(command)),
                    py::keywords({{"timeout", timeout.get()}}).get());
}

}  // namespace velmora
