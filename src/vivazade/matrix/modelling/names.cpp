// Model._createX (the variable vector of the matrix builders) and
// Model._nd_indexed_names (the indexed names of every position of a shape),
// with the native name writer the builders share.
#include <climits>

#include "matrix/modelling/modelling.hpp"
#include "matrix/mvar/mvar.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix::modelling {

IndexedNames::IndexedNames(std::string prefix, std::vector<Py_ssize_t> shape)
    : prefix_(std::move(prefix)), shape_(std::move(shape)), at_(shape_.size(), 0) {
  // A count past PY_SSIZE_T_MAX saturates (its list cannot be made).
  count_ = 1;
  // An empty shape leaves the count at 1, the bare prefix, and {2, 3} gives 6. The d != 0 test
  // keeps the division defined and lets a zero extent bring the count to 0, even after it has
  // saturated.
  for (Py_ssize_t d : shape_)
    count_ = d != 0 && count_ > PY_SSIZE_T_MAX / d ? PY_SSIZE_T_MAX : count_ * d;
}

namespace {
// Needs v >= 0, since a negative value would end the loop after one wrong character. The digits
// come out lowest first and are pushed back in reverse: 120 is stored as 0, 2, 1 and appended as
// "120".
void append_decimal(std::string &s, Py_ssize_t v) {
  char digits[24];
  int k = 0;
  // The body runs before the test so that 0 still writes one digit.
  do {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (k > 0) s.push_back(digits[--k]);
}
}  // namespace

// Returns a reference to text_, which the following call overwrites, so a caller must copy the
// name before asking for another. Positions come in C order: {2, 3} gives [0,0], [0,1], [0,2],
// [1,0] and so on. The end is not checked here; the caller stops at count().
const std::string &IndexedNames::next() {
  text_.assign(prefix_);
  if (!shape_.empty()) {
    // The first call must name the all-zero position, so the index moves only from the second call
    // on.
    if (done_ > 0) {
      // Counts like an odometer: the last axis moves first, and an axis that reaches its extent
      // returns to 0 and carries into the one before it. With {2, 3}, [0,2] becomes [1,0].
      for (size_t d = shape_.size(); d-- > 0;) {
        if (++at_[d] < shape_[d]) break;
        at_[d] = 0;
      }
    }
    text_.push_back('[');
    for (size_t d = 0; d < at_.size(); ++d) {
      if (d) text_.push_back(',');
      append_decimal(text_, at_[d]);
    }
    text_.push_back(']');
  }
  ++done_;
  return text_;
}

// Replaces what out held. When it returns false, out may still hold the extents read before the
// refused one, so it must not be used then.
bool shape_extents(PyObject *shape, std::vector<Py_ssize_t> &out) {
  Ref seq(PySequence_Fast(shape, "shape must be a tuple"));
  if (!seq) return false;
  out.clear();
  for (Py_ssize_t d = 0; d < PySequence_Fast_GET_SIZE(seq.get()); ++d) {
    int v;
    if (!count32(PySequence_Fast_GET_ITEM(seq.get(), d), &v)) return false;
    if (v < 0) {
      PyErr_SetString(PyExc_ValueError, "negative dimensions are not allowed");
      return false;
    }
    out.push_back(v);
  }
  return true;
}

namespace {

// _createX(x): an MVar itself; None (by ==) every variable of the
// registry; anything else MVar.fromlist(x).
PyObject *createx_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_createX", {"self", "x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return create_x(a[0], a[1]).release();
}

// _nd_indexed_names(prefix, shape), a static method.
PyObject *names_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_nd_indexed_names", {"prefix", "shape"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return nd_indexed_names(a[0], a[1]).release();
}

PyMethodDef g_createx = VZ_METHOD("_createX", createx_m, nullptr);
PyMethodDef g_names = VZ_METHOD("_nd_indexed_names", names_m, nullptr);

}  // namespace

Ref create_x(PyObject *self, PyObject *x) {
  const int is = PyObject_IsInstance(x, reinterpret_cast<PyObject *>(mvar_type()));
  if (is < 0) return Ref();
  if (is) return Ref::borrow(x);
  // None itself matches by identity. Another x may run its own __eq__, and taking the truth of the
  // result can raise, as it does for a numpy array of several elements, so -1 is passed on as an
  // error.
  const int none = PyObject_RichCompareBool(x, Py_None, Py_EQ);
  if (none < 0) return Ref();
  if (none) {
    Ref list, cmodel;
    if (!model::setup(self) || !model::registry_fields(self, 0, list, cmodel)) return Ref();
    return mvar_fromlist(list.get());
  }
  return mvar_fromlist(x);
}

Ref nd_indexed_names(PyObject *prefix, PyObject *shape) {
  // Only a shape equal to () takes this shortcut, which comes before the type check and so returns
  // the prefix in a list whatever its type. An empty list is not equal to (); it goes on, needs a
  // str prefix and yields one name with an empty suffix.
  Ref empty(PyTuple_New(0));
  const int is_empty = empty ? PyObject_RichCompareBool(shape, empty.get(), Py_EQ) : -1;
  if (is_empty < 0) return Ref();
  if (is_empty) return Ref(Py_BuildValue("[O]", prefix));
  if (!PyUnicode_Check(prefix)) {
    PyErr_Format(PyExc_TypeError, "name prefix must be str, not %.200s", Py_TYPE(prefix)->tp_name);
    return Ref();
  }
  std::vector<Py_ssize_t> extents;
  if (!shape_extents(shape, extents)) return Ref();
  // The suffixes are ASCII; the prefix joins them as it is.
  IndexedNames gen(std::string(), extents);
  Ref out(PyList_New(gen.count()));
  if (!out) return Ref();
  for (Py_ssize_t i = 0; i < gen.count(); ++i) {
    const std::string &suffix = gen.next();
    Ref s(PyUnicode_FromStringAndSize(suffix.data(), static_cast<Py_ssize_t>(suffix.size())));
    PyObject *name = s ? PyUnicode_Concat(prefix, s.get()) : nullptr;
    if (!name) return Ref();
    // The list takes over the reference to name. Returning early from this loop is fine too: the
    // slots not yet filled are null, which the list's release accepts.
    PyList_SET_ITEM(out.get(), i, name);
  }
  return out;
}

PyMethodDef *createx_def() { return &g_createx; }
PyMethodDef *names_def() { return &g_names; }

}  // namespace vz::matrix::modelling
