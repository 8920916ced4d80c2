// Model files: read loads data from a file into this model (a wildcard name
// reads the first match), write writes the model or its data; the library
// decides the kind of data from the file name.
#include "model/files/filedocs.hpp"
#include "model/life/model.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model {

using namespace detail;

namespace {

// name.find(ch) != -1; -1 with an exception set.
int contains(PyObject *name, const char *ch) {
  // The search calls the object's own find method, so a name without one, such as a pathlib.Path,
  // fails here with an exception.
  Ref pos(PyObject_CallMethod(name, "find", "s", ch));
  if (!pos) return -1;
  long p = PyLong_AsLong(pos.get());
  if (p == -1 && PyErr_Occurred()) return -1;
  // find returns a position, and "*.mst" gives 0, so the test has to be against -1 and not against
  // zero.
  return p != -1;
}

PyObject *read_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("read", {"self", "filename"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!init_fields()) return nullptr;
  Ref name = Ref::borrow(a[1]);
  int star = contains(name.get(), "*");
  if (star < 0) return nullptr;
  int wild = star;
  if (!wild && (wild = contains(name.get(), "?")) < 0) return nullptr;
  VRXmodel *m;
  // Checked before globbing so that a disposed model is reported first, whatever the pattern
  // matches.
  if (!live_ptr(self, &m)) return nullptr;
  if (wild) {
    Ref glob = global("glob");
    Ref found(glob ? PyObject_CallMethod(glob.get(), "glob", "O", name.get()) : nullptr);
    if (!found) return nullptr;
    Py_ssize_t n = PyObject_Length(found.get());
    if (n < 0) return nullptr;
    // No match is not an error: the model's message method reports it and the call returns None.
    if (n == 0) {
      Ref line(PyUnicode_FromFormat("No file matching '%S' found", a[1]));
      Ref r(line ? PyObject_CallMethod(self, "message", "O", line.get()) : nullptr);
      return r ? none() : nullptr;
    }
    // glob returns matches in no guaranteed order, so with several matches the one read may depend
    // on the file system.
    name.reset(PySequence_GetItem(found.get(), 0));
    if (!name) return nullptr;
  }
  // Declared at function scope so that whatever it holds for fname lasts until VRXread has
  // returned.
  Ref holder;
  const char *fname;
  if (!text::solver_text(name.get(), "file name", holder, &fname)) return nullptr;
  if (!live_ptr(self, &m)) return nullptr;  // the name's conversion ran Python code
  if (int rc = VRXread(m, fname)) return raise_velrix(rc, self);
  return none();
}

PyObject *write_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("write", {"self", "filename"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!init_fields()) return nullptr;
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  Ref holder;
  const char *fname;
  if (!text::solver_text(a[1], "file name", holder, &fname)) return nullptr;
  // Model and attribute files should contain pending changes, so these are applied first. For
  // other kinds of file they stay pending.
  if (VRXismodelfile(fname) || VRXisattrfile(fname)) {
    if (!call_method(self, "update")) return nullptr;
  }
  // Fetched again because the name's conversion and the update may have run Python code since the
  // first check.
  if (!live_ptr(self, &m)) return nullptr;
  if (int rc = VRXwrite(m, fname)) return raise_velrix(rc, self);
  return none();
}

PyMethodDef read_def = VZ_METHOD("read", read_m, docs::read);
PyMethodDef write_def = VZ_METHOD("write", write_m, docs::write);

}  // namespace

namespace detail {

void add_file_members(ClassBuilder &cls) { cls.method(&read_def).method(&write_def); }

}  // namespace detail

}  // namespace vz::model
