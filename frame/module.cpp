// Module initialisation: multi-phase on 3.x, one step on 2.7, one body for both.
#include "frame/host.hpp"
#include "frame/plugin.hpp"

// The build hides every other symbol.
#define VELMORA_EXPORT __attribute__((visibility("default")))

namespace {

const char module_doc[] = "The NFS plug-in of the panel.";

// PyModule_AddObject steals its reference only on success.
void add(PyObject* module, const char* name, py::ref value) {
    py::check_status(PyModule_AddObject(module, name, value.get()));
    value.release();
}

// The module body: the imports, each bound under its own name, then the class.
int exec_body(PyObject* module) {
    return py::guarded(-1, [&] {
        velmora::host::bind(module);
        for (const char* name : {"os", "sys", "json", "re", "time", "public"})
            add(module, name, py::check(PyImport_ImportModule(name)));
        add(module, "velmora_main", velmora::make_class());
        return 0;
    });
}

}  // namespace

#if VELMORA_PY3

namespace {
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_body)},
    {0, nullptr},
};
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "velmora_main", module_doc, 0, nullptr,
                          module_slots, nullptr, nullptr, nullptr};
}  // namespace

extern "C" VELMORA_EXPORT PyObject* PyInit_velmora_main(void) { return PyModuleDef_Init(&module_def); }

#else

extern "C" VELMORA_EXPORT void initvelmora_main(void) {
    PyObject* module = Py_InitModule3("velmora_main", nullptr, module_doc);  // borrowed
    if (!module || exec_body(module) == 0) return;
    // Py_InitModule3 has entered the module in sys.modules already; a failed
    // body must not leave it there half made, or the next import would find it.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyDict_DelItemString(PyImport_GetModuleDict(), "velmora_main");
    PyErr_Restore(type, value, traceback);
}

#endif
