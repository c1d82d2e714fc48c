// Calls into the host: its utility module `public`, found through the plug-in
// module's global of that name at the time of each call.
#pragma once

#include <string_view>

#include "frame/py.hpp"

namespace velmora::host {

// The plug-in module whose globals the calls go through; set when it is made.
void bind(PyObject* module);

// The host's utility module, the plug-in module's global `public`.
py::ref public_module();

// `public.<function>(*args)`.
template <class... Args>
py::ref call(const char* function, Args&&... args) {
    py::ref fn = py::attr(public_module().get(), function);
    return py::call(fn.get(), py::make_tuple(std::forward<Args>(args)...));
}

// The host's result message.
py::ref return_msg(bool status, std::string_view message);

// One entry in the host's operation log, with the instance's `_log_type`.
void write_log(PyObject* self, std::string_view message);

// `public.writeFile(path, text)`; the host's own result.
py::ref write_file(std::string_view path, std::string_view text);

// `public.ExecShell(command)` for its effect alone: nothing of its result is read.
void run(std::string_view command);

// The standard output of `public.ExecShell(command)`, its item 0; the error
// output is never read.
py::ref shell_output(std::string_view command);

}  // namespace velmora::host
