#include "errors.hpp"

#include "module.hpp"

namespace vz {

PyObject *raise_velrix(int code, PyObject *argument) {
  Ref pycode(PyLong_FromLong(code));
  if (!pycode) return nullptr;
  Ref err = call_global("VelrixError", {pycode.get(), argument});
  if (err) PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(err.get())), err.get());
  return nullptr;
}

PyObject *raise_velrix(int code, const char *message) {
  Ref text(PyUnicode_FromString(message));
  if (!text) return nullptr;
  return raise_velrix(code, text.get());
}

}  // namespace vz
