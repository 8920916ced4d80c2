#include "capsule.hpp"

namespace vz {

void *ptr(PyObject *capsule) {
  if (capsule == Py_None) return nullptr;
  return PyCapsule_GetPointer(capsule, nullptr);
}

PyObject *wrap_ptr(void *p) {
  if (!p) return none();
  return PyCapsule_New(p, nullptr, nullptr);
}

}  // namespace vz
