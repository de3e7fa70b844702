// Module start-up for `brintel`.
#include <Python.h>

namespace {

PyModuleDef brintel_module = {
    PyModuleDef_HEAD_INIT,
    "brintel",
    "Python module definition",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* g_module = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_brintel(void) {
  if (g_module) {
    Py_INCREF(g_module);
    return g_module;
  }
  PyObject* m = PyModule_Create(&brintel_module);
  if (!m) return nullptr;
  PyObject* all = PyList_New(0);
  if (!all || PyModule_AddObject(m, "__all__", all) < 0) {
    Py_XDECREF(all);
    Py_DECREF(m);
    return nullptr;
  }
  g_module = m;
  Py_INCREF(g_module);
  return m;
}
