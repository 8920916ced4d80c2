#include "env/logcallback.hpp"

#include "module/text.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/module.hpp"

namespace vz::env {

namespace {

// sys.stdout, looked up anew, so that a replaced stream takes effect.
Ref stdout_stream() {
  Ref sys = global("sys");
  return sys ? Ref(PyObject_GetAttrString(sys.get(), "stdout")) : Ref();
}

bool forward(const char *msg) {
  Ref raw(bytes_from_cstr(msg));
  Ref text = raw ? vz::text::to_str(raw.get()) : Ref();
  if (!text) return false;
  Ref out = stdout_stream();
  if (!out || !Ref(PyObject_CallMethod(out.get(), "write", "O", text.get()))) return false;
  out = stdout_stream();
  if (!out || !Ref(PyObject_CallMethod(out.get(), "flush", nullptr))) return false;
  if (PyUnicode_Check(text.get())) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text.get());
    if (n > 0 && PyUnicode_READ_CHAR(text.get(), n - 1) == '\n') {
      text.reset(PyUnicode_Substring(text.get(), 0, n - 1));
      if (!text) return false;
    }
  }
  Ref logging = global("logging");
  Ref logger = logging ? Ref(PyObject_CallMethod(logging.get(), "getLogger", "s", "vivazade"))
                       : Ref();
  return logger && Ref(PyObject_CallMethod(logger.get(), "info", "O", text.get()));
}

// Prints the pending exception with its traceback and reports it as
// unraisable, so the solver never sees a failure.  The traceback is shown
// without the interpreter's handling of SystemExit, which would end the
// process from inside a solver call.
void report() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  PyErr_Display(type, value, tb);
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
  Ref context(PyUnicode_FromString("vivazade.logcallbackstub"));
  PyErr_WriteUnraisable(context.get());
}

}  // namespace

int logcallbackstub(char *msg, void *) {
  PyGILState_STATE state = PyGILState_Ensure();
  if (!forward(msg ? msg : "")) report();
  PyGILState_Release(state);
  return 0;
}

}  // namespace vz::env
