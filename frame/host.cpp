#include "frame/host.hpp"

#include <utility>

namespace velmora::host {

namespace {
PyObject* plugin_module = nullptr;  // strong; lives as long as the interpreter
}

// One module state for the whole process: the host calls go through the module
// made last, which is the only one a host ever makes.
void bind(PyObject* module) {
    Py_INCREF(module);
    std::swap(plugin_module, module);
    Py_XDECREF(module);
}

py::ref public_module() {
    if (!plugin_module) py::raise(PyExc_RuntimeError, "velmora_main is not initialised");
    return py::attr(plugin_module, "public");
}

py::ref return_msg(bool status, std::string_view message) {
    return call("returnMsg", py::boolean(status), py::text(message));
}

void write_log(PyObject* self, std::string_view message) {
    call("WriteLog", py::attr(self, "_log_type"), py::text(message));
}

py::ref write_file(std::string_view path, std::string_view text) {
    return call("writeFile", py::text(path), py::text(text));
}

void run(std::string_view command) { call("ExecShell", py::text(command)); }

py::ref shell_output(std::string_view command) {
    py::ref result = call("ExecShell", py::text(command));
    return py::check(PySequence_GetItem(result.get(), 0));
}

}  // namespace velmora::host
