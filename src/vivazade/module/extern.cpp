// Text conversion between Python and the solver's UTF-8 byte strings: the
// module functions _stringtobytes and _bytestostring, and the helpers of
// module/text.hpp that module code converts through.
#include <cstring>

#include "module/body.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/modstate.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::text {

// The conversion functions as start-up defined them: the module's share of
// its state.
struct TextState : StatePart {
  static constexpr Part kPart = Part::module;
  HeldFunction stringtobytes{"_stringtobytes"};
  HeldFunction bytestostring{"_bytestostring"};
  // Reports both held functions to the garbage collector; a nonzero result from a visit must end
  // the walk and be returned at once. A function object added to this state belongs here and in
  // clear() as well.
  int traverse(visitproc visit, void *arg) override {
    if (int r = stringtobytes.traverse(visit, arg)) return r;
    return bytestostring.traverse(visit, arg);
  }
  void clear() override {
    stringtobytes.clear();
    bytestostring.clear();
  }
};
VZ_STATE_PART(TextState)

}  // namespace vz::text

namespace {

const vz::HeldFunction &stringtobytes_fn() { return vz::part<vz::text::TextState>().stringtobytes; }
const vz::HeldFunction &bytestostring_fn() { return vz::part<vz::text::TextState>().bytestostring; }

PyObject *encode(PyObject *s) {
  PyObject *args[] = {s, vz::names::utf_8};
  // The offset flag allows the callee to overwrite args[0] for the duration of the call, which is
  // fine because args is a local array.
  return PyObject_VectorcallMethod(vz::names::encode, args,
                                   2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

// Bytes, subclasses included, come back as the same object with a new reference. Whatever is
// neither bytes nor an exact str goes through its own encode method, so a str subclass that
// overrides encode is respected and an object without one raises AttributeError.
PyObject *stringtobytes(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("_stringtobytes", {"string_in"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  if (PyBytes_Check(a[0])) return Py_NewRef(a[0]);
  // An exact str encodes as str.encode("UTF-8") would, without the lookup.
  if (PyUnicode_CheckExact(a[0])) return PyUnicode_AsUTF8String(a[0]);
  return encode(a[0]);
}

// The reverse of stringtobytes, but lenient about type: what is not bytes is returned unchanged,
// so a str passes straight through. Decoding is strict, so bytes that are not valid UTF-8 raise
// UnicodeDecodeError.
PyObject *bytestostring(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("_bytestostring", {"bytes_in"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  if (PyBytes_CheckExact(a[0]))
    return PyUnicode_DecodeUTF8(PyBytes_AS_STRING(a[0]), PyBytes_GET_SIZE(a[0]), nullptr);
  if (PyBytes_Check(a[0])) {
    // A local copy of the pointer, since the offset flag below lets the callee overwrite the slot
    // temporarily and the bound arguments should not be touched.
    PyObject *self = a[0];
    return PyObject_VectorcallMethod(vz::names::decode, &self,
                                     1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  }
  return Py_NewRef(a[0]);
}

PyMethodDef stringtobytes_def = VZ_METHOD("_stringtobytes", stringtobytes, nullptr);
PyMethodDef bytestostring_def = VZ_METHOD("_bytestostring", bytestostring, nullptr);

// Compares the Python length with the C length, as the solver would stop reading at the first
// null: for "ab", a null and "cd", n is 5 but strlen gives 2, so ValueError is set. It needs a
// null-terminated s, which the str and bytes buffers passed here are.
bool refuse_nul(const char *s, Py_ssize_t n, const char *what) {
  if (static_cast<size_t>(n) == std::strlen(s)) return true;
  PyErr_Format(PyExc_ValueError, "embedded null character in %s", what);
  return false;
}

}  // namespace

namespace vz::text {

Ref to_bytes(PyObject *text) { return stringtobytes_fn().call({text}); }

Ref to_str(PyObject *raw) { return bytestostring_fn().call({raw}); }

// Three-way answer: negative is an error, zero means conversions must go through the held
// function, and positive allows the direct shortcut.
int direct_text() { return stringtobytes_fn().is_current(); }

// Gives C text for a Python value without copying where possible. The pointer in *out lives inside
// the object kept by holder, so holder must outlive each use of it. On failure both outputs are
// left as they were and an exception is set.
bool solver_text(PyObject *text, const char *what, Ref &holder, const char **out) {
  const int direct = stringtobytes_fn().is_current();
  if (direct < 0) return false;
  // Direct path: bytes as they are, an exact str through its cached UTF-8
  // (what str.encode("UTF-8") gives, without making the bytes object).
  if (direct && PyUnicode_CheckExact(text)) {
    Py_ssize_t n;
    const char *s = PyUnicode_AsUTF8AndSize(text, &n);
    if (!s || !refuse_nul(s, n, what)) return false;
    // The UTF-8 buffer is cached in the str object itself, so keeping the str alive keeps s valid.
    holder = Ref::borrow(text);
    *out = s;
    return true;
  }
  // The condition groups as (bytes and direct): bytes are used as they are only on the direct
  // path. Otherwise, and for a str subclass, the value goes through _stringtobytes.
  Ref b = PyBytes_Check(text) && direct ? Ref::borrow(text) : to_bytes(text);
  if (!b) return false;
  char *s;
  Py_ssize_t n;
  // Given a length pointer, PyBytes_AsStringAndSize accepts embedded nulls, hence the separate
  // check. It also raises TypeError if the conversion returned something other than bytes.
  if (PyBytes_AsStringAndSize(b.get(), &s, &n) < 0 || !refuse_nul(s, n, what)) return false;
  // Moving the reference does not move the bytes object, so s still points into it.
  holder = std::move(b);
  *out = s;
  return true;
}

// Makes a Python string from solver text. A null pointer is replaced first because neither strlen
// nor PyBytes_FromString accepts one. Invalid UTF-8 on the direct path gives a null Ref with the
// exception set, unlike the error-message helpers, which replace bad sequences.
Ref from_solver(const char *s) {
  if (!s) s = "";
  const int direct = bytestostring_fn().is_current();
  if (direct < 0) return Ref();
  if (direct)
    return Ref(PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(std::strlen(s)), nullptr));
  // The held function takes a Python object, so the slower path has to wrap the C text in bytes
  // first.
  Ref raw(PyBytes_FromString(s));
  return raw ? to_str(raw.get()) : Ref();
}

}  // namespace vz::text

namespace vz::body {

// Must run before the conversions above are used, since they go through these two held functions.
// If the first definition fails, the second is not attempted.
bool define_extern() {
  text::TextState &s = vz::part<text::TextState>();
  return s.stringtobytes.define(&stringtobytes_def) && s.bytestostring.define(&bytestostring_def);
}

}  // namespace vz::body
