#include "frame/plugin_init.hpp"

#include <string>

#include "core/files.hpp"
#include "frame/host.hpp"

namespace velmora {

py::ref plugin_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    py::params<0>(args, kwargs, ":__init__", {});
    std::string config = py::utf8(py::attr(self, "_config_path").get());
    if (!path_exists(config)) make_dirs(config);
    for (const char* store : {"_share_config_file", "_mount_config_file"}) {
        std::string path = py::utf8(py::attr(self, store).get());
        if (!path_exists(path)) host::write_file(path, "[]");
    }
    return py::none();
}

}  // namespace velmora
