// The GIL given up around work that touches no Python object.
#pragma once

#include <utility>

#include "frame/py.hpp"

namespace py {

// Releases the GIL for its lifetime; held() takes it back for one short piece
// inside. The destructor may throw: at interpreter shutdown, taking the GIL
// ends the thread by a forced unwind.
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

    // A signal interrupted a wait: the interpreter's handlers run now, as they
    // would after a sleep; one that raises (KeyboardInterrupt) ends the wait
    // with its error.
    void run_signal_handlers() {
        held([] { return check_status(PyErr_CheckSignals()); });
    }

private:
    PyThreadState* state_;
};

}  // namespace py
