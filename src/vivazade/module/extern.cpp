// Text conversion between Python and the solver's UTF-8 byte strings.
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace {

PyObject *stringtobytes(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("_stringtobytes", {"string_in"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  if (PyBytes_Check(a[0])) return Py_NewRef(a[0]);
  return PyObject_CallMethod(a[0], "encode", "s", "UTF-8");
}

PyObject *bytestostring(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("_bytestostring", {"bytes_in"});
  PyObject *a[1];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  if (PyBytes_Check(a[0])) return PyObject_CallMethod(a[0], "decode", nullptr);
  return Py_NewRef(a[0]);
}

PyMethodDef stringtobytes_def = VZ_METHOD("_stringtobytes", stringtobytes, nullptr);
PyMethodDef bytestostring_def = VZ_METHOD("_bytestostring", bytestostring, nullptr);

}  // namespace

namespace vz::body {

bool define_extern() {
  return def_function(&stringtobytes_def) && def_function(&bytestostring_def);
}

}  // namespace vz::body
