// Model._splitlongmessage and the helpers through which the model services
// print (Model.message itself is built with the solving methods).
#include "model/reports/message.hpp"

#include <algorithm>

#include "model/life/model.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz::model::print {

bool say(PyObject *self, PyObject *line) {
  Ref r(PyObject_CallMethod(self, "message", "O", line));
  return static_cast<bool>(r);
}

bool say(PyObject *self, const char *line) {
  Ref s(PyUnicode_FromString(line));
  return s && say(self, s.get());
}

Ref format(const char *fmt, PyObject *args) {
  Ref f(PyUnicode_FromString(fmt));
  if (!f) return Ref();
  return Ref(PyUnicode_Format(f.get(), args));
}

bool sayf(PyObject *self, const char *fmt, PyObject *args) {
  Ref s = format(fmt, args);
  return s && say(self, s.get());
}

bool split(PyObject *self, PyObject *text, const char *sep) {
  Ref r(sep ? PyObject_CallMethod(self, "_splitlongmessage", "Os", text, sep)
            : PyObject_CallMethod(self, "_splitlongmessage", "O", text));
  return static_cast<bool>(r);
}

namespace {

Py_ssize_t length_of(PyObject *o) { return PyObject_Length(o); }

// The last occurrence of sep wholly inside [start, end), -1 when none.
bool rfind(PyObject *text, PyObject *sep, Py_ssize_t start, Py_ssize_t end, Py_ssize_t *out) {
  Ref r(PyObject_CallMethod(text, "rfind", "Onn", sep, start, end));
  if (!r) return false;
  *out = PyLong_AsSsize_t(r.get());
  return !(*out == -1 && PyErr_Occurred());
}

bool write_piece(PyObject *self, PyObject *text, Py_ssize_t from, Py_ssize_t to, bool strip) {
  Ref piece(PySequence_GetSlice(text, from, to));
  if (piece && strip) piece.reset(PyObject_CallMethod(piece.get(), "strip", nullptr));
  return piece && say(self, piece.get());
}

// Cuts at the last separator of each window.  A window that holds no
// separator after its first position is cut at its end, so the split always
// ends and every character is written once, in order.
PyObject *split_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_splitlongmessage", {"self", "longstring", "sep", "length"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *text = a[1];
  Ref space;
  PyObject *sep = a[2];
  if (!sep) {
    space.reset(PyUnicode_FromString(" "));
    if (!space) return nullptr;
    sep = space.get();
  }
  Py_ssize_t length = 90;
  if (a[3]) {
    length = PyNumber_AsSsize_t(a[3], PyExc_OverflowError);
    if (length == -1 && PyErr_Occurred()) return nullptr;
  }
  Py_ssize_t start = 0, end = length;
  for (;;) {
    const Py_ssize_t n = length_of(text);
    if (n < 0) return nullptr;
    if (end >= n || start >= n) break;
    Ref it(PyObject_GetIter(sep));
    if (!it) return nullptr;
    bool any = false;
    Py_ssize_t cut = -1;
    while (Ref s{PyIter_Next(it.get())}) {
      Py_ssize_t at;
      if (!rfind(text, s.get(), start, end, &at)) return nullptr;
      cut = any ? std::max(cut, at) : at;
      any = true;
    }
    if (PyErr_Occurred()) return nullptr;
    if (!any) {
      PyErr_SetString(PyExc_ValueError, "max() arg is an empty sequence");
      return nullptr;
    }
    // No usable separator in this window: cut at its end (one character on
    // at least, so a window of width 0 or less still moves on).
    if (cut <= start) cut = std::max(end, start + 1);
    if (!write_piece(self, text, start, cut, true)) return nullptr;
    start = cut;
    end = cut + length;
  }
  const Py_ssize_t n = length_of(text);
  if (n < 0) return nullptr;
  if (start < n && !write_piece(self, text, start, n, false)) return nullptr;
  return none();
}

PyMethodDef split_def = VZ_METHOD("_splitlongmessage", split_m, nullptr);

}  // namespace

void add_message_members(ClassBuilder &cls) { cls.method(&split_def); }

}  // namespace vz::model::print
