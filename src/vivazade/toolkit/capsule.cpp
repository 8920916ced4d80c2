/*
 * Wraps solver pointers in unnamed capsules and marks their state by storing the address of a
 * static char as the context, which is compared and never read.
 */
#include "capsule.hpp"

namespace vz {

namespace {
// The context values of the two marks; unmarked capsules have none.
char owned_mark;
char dead_mark;

int has_mark(PyObject *capsule, void *mark) {
  if (!PyCapsule_IsValid(capsule, nullptr)) {
    PyCapsule_GetPointer(capsule, nullptr);  // sets the capsule error
    return -1;
  }
  return PyCapsule_GetContext(capsule) == mark ? 1 : 0;
}

bool set_mark(PyObject *capsule, void *mark) {
  if (!PyCapsule_IsValid(capsule, nullptr)) {
    PyCapsule_GetPointer(capsule, nullptr);
    return false;
  }
  // The context holds one mark, so marking an owned capsule dead also makes is_owned() give 0.
  return PyCapsule_SetContext(capsule, mark) == 0;
}
}  // namespace

void *ptr(PyObject *capsule) {
  if (capsule == Py_None) return nullptr;
  void *p = PyCapsule_GetPointer(capsule, nullptr);
  // A wrong object has already given null with an exception pending; a dead capsule gives null
  // with none.
  if (p && PyCapsule_GetContext(capsule) == &dead_mark) return nullptr;
  return p;
}

PyObject *wrap_ptr(void *p) {
  if (!p) return none();
  return PyCapsule_New(p, nullptr, nullptr);
}

bool mark_owned(PyObject *capsule) { return set_mark(capsule, &owned_mark); }
bool mark_dead(PyObject *capsule) { return set_mark(capsule, &dead_mark); }
int is_owned(PyObject *capsule) { return has_mark(capsule, &owned_mark); }
int is_dead(PyObject *capsule) { return has_mark(capsule, &dead_mark); }

}  // namespace vz
