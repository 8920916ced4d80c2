/*
 * Raises the module's exception, adds notes to a pending one and decides which errors a fallback
 * may drop. The note functions take the pending exception out before they format text or call
 * Python, and put it back afterwards, because such calls must not start with an error set.
 */
#include "errors.hpp"

#include <cstdarg>

#include "module.hpp"

namespace vz {

PyObject *raise_velrix(int code, PyObject *argument) {
  Ref pycode(PyLong_FromLong(code));
  if (!pycode) return nullptr;
  Ref err = call_global("VelrixError", {pycode.get(), argument});
  // If the constructor fails, its own exception stays pending in place of VelrixError.
  if (err) PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(err.get())), err.get());
  return nullptr;
}

PyObject *raise_velrix(int code, const char *message) {
  Ref text(PyUnicode_FromString(message));
  if (!text) return nullptr;
  return raise_velrix(code, text.get());
}

void add_note_to_error(const char *note) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value) {
    Ref done(PyObject_CallMethod(value, "add_note", "s", note));
    if (!done) PyErr_Clear();
    if (tb) PyException_SetTraceback(value, tb);
  }
  PyErr_Restore(type, value, tb);
}

void add_note_format(const char *format, ...) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  va_list vargs;
  va_start(vargs, format);
  Ref note(PyUnicode_FromFormatV(format, vargs));
  va_end(vargs);
  const char *text = note ? PyUnicode_AsUTF8(note.get()) : nullptr;
  PyErr_Restore(type, value, tb);  // the error stands, without its note when none was made
  if (text) add_note_to_error(text);
}

bool clear_expected(std::initializer_list<PyObject *> expected) {
  if (!PyErr_Occurred()) return true;
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
  bool memory_named = false;
  for (PyObject *kind : expected) memory_named = memory_named || kind == PyExc_MemoryError;
  // With PyExc_Exception as the only expected type, a pending MemoryError matches it but still
  // gives false here; the list must hold PyExc_MemoryError itself.
  if (!memory_named && PyErr_ExceptionMatches(PyExc_MemoryError)) return false;
  for (PyObject *kind : expected) {
    if (PyErr_ExceptionMatches(kind)) {
      PyErr_Clear();
      return true;
    }
  }
  return false;
}

int asserts_on() {
  PyObject *flags = PySys_GetObject("flags");  // borrowed
  Ref level(flags ? PyObject_GetAttrString(flags, "optimize") : nullptr);
  if (!level) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "sys.flags is missing");
    return -1;
  }
  const long n = PyLong_AsLong(level.get());
  if (n == -1 && PyErr_Occurred()) return -1;
  // Level 0 gives 1; -O sets level 1 and -OO level 2, and both give 0.
  return n == 0;
}

}  // namespace vz
