// The module helpers of the matrix classes: _broadcast_shapes,
// _matmul_shape, _axis_to_axeslist and _all_refs_match, and their native
// forms (shape.hpp).
#include "matrix/core/shape.hpp"

#include <vector>

#include "matrix/core/arrays.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

namespace {

// One shape as its lengths, when it is an exact int or an exact tuple of
// exact ints, none negative; false (no error) for anything else.
bool plain_shape(PyObject *s, std::vector<Py_ssize_t> &out) {
  out.clear();
  auto length = [&](PyObject *v) {
    // Exact ints only: a bool or a NumPy integer is refused here and ends up with numpy.
    if (!PyLong_CheckExact(v)) return false;
    const Py_ssize_t n = PyLong_AsSsize_t(v);
    // Catches a negative length and also an int too large for Py_ssize_t, which comes back as -1
    // with OverflowError set. The error has to be cleared, because broadcast_all takes a pending
    // error as final and would not go on to numpy.
    if (n < 0) {
      PyErr_Clear();
      return false;
    }
    out.push_back(n);
    return true;
  };
  // A bare int n stands for the one-dimensional shape (n,).
  if (PyLong_CheckExact(s)) return length(s);
  if (!PyTuple_CheckExact(s) || PyTuple_GET_SIZE(s) > 32) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(s); ++i)
    if (!length(PyTuple_GET_ITEM(s, i))) return false;
  return true;
}

// The broadcast shape worked out here, for the plain shapes that broadcast;
// null without an error for everything numpy must judge.
PyObject *broadcast_here(PyObject *const *shapes, Py_ssize_t n) {
  if (n < 1 || n > 32) return nullptr;
  std::vector<Py_ssize_t> result, one;
  for (Py_ssize_t k = 0; k < n; ++k) {
    if (!plain_shape(shapes[k], one)) return nullptr;
    // A longer shape pads the result with leading 1s, since shapes align at their last axis: (3,)
    // followed by (2, 1) makes the result (1, 3), and the loop below turns it into (2, 3).
    if (one.size() > result.size()) result.insert(result.begin(), one.size() - result.size(), 1);
    const size_t off = result.size() - one.size();
    for (size_t d = 0; d < one.size(); ++d) {
      Py_ssize_t &r = result[off + d];
      // A length of 1 never changes the result, so 0 against 1 stays 0, while a result of 1 takes
      // over whatever length it meets, 0 included.
      if (one[d] == r || one[d] == 1) continue;
      if (r != 1) return nullptr;  // no broadcast: numpy's error
      r = one[d];
    }
  }
  Ref t(PyTuple_New(static_cast<Py_ssize_t>(result.size())));
  if (!t) return nullptr;
  for (size_t d = 0; d < result.size(); ++d) {
    PyObject *v = PyLong_FromSsize_t(result[d]);
    if (!v) return nullptr;
    // The tuple takes over the reference to v. If a later length fails, the Ref frees the partly
    // filled tuple.
    PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(d), v);
  }
  return t.release();
}

// numpy.broadcast over arrays of the shapes whose elements take no storage.
PyObject *broadcast_numpy(PyObject *const *shapes, Py_ssize_t n) {
  Ref fields(PyList_New(0));
  Ref dtype = fields ? np_call("dtype", {fields.get()}) : Ref();
  Ref arrays(dtype ? PyTuple_New(n) : nullptr);
  if (!arrays) return nullptr;
  for (Py_ssize_t k = 0; k < n; ++k) {
    // numpy judges each shape by itself here, so a negative length or a wrong type raises its own
    // error before any broadcasting is tried.
    Ref a = np_call("empty", {shapes[k]}, {{"dtype", dtype.get()}});
    if (!a) return nullptr;
    PyTuple_SET_ITEM(arrays.get(), k, a.release());
  }
  // numpy.broadcast takes the arrays as separate arguments, so the tuple serves directly as the
  // argument tuple of the call.
  Ref fn = np_attr("broadcast");
  Ref b(fn ? PyObject_Call(fn.get(), arrays.get(), nullptr) : nullptr);
  return b ? PyObject_GetAttrString(b.get(), "shape") : nullptr;
}

// Tries the quick way first. A null from broadcast_here means either "let numpy decide" or a real
// failure such as no memory, and only the pending error tells the two apart.
PyObject *broadcast_all(PyObject *const *args, Py_ssize_t nargs) {
  if (PyObject *r = broadcast_here(args, nargs)) return r;
  if (PyErr_Occurred()) return nullptr;
  return broadcast_numpy(args, nargs);
}

PyObject *broadcast_shapes_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // kw is the tuple of keyword names; the function takes shapes by position only, and the first
  // name is the one reported.
  if (kw && PyTuple_GET_SIZE(kw) > 0) {
    PyErr_Format(PyExc_TypeError, "_broadcast_shapes() got an unexpected keyword argument '%U'",
                 PyTuple_GET_ITEM(kw, 0));
    return nullptr;
  }
  return broadcast_all(args, PyVectorcall_NARGS(nargs));
}

PyObject *matmul_shape_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_matmul_shape", {"shape_left", "shape_right", "do_raise"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // An omitted do_raise leaves its slot null and counts as false; a truth test that itself raises
  // gives -1.
  const int raise = a[2] ? PyObject_IsTrue(a[2]) : 0;
  if (raise < 0) return nullptr;
  return matmul_shape(a[0], a[1], raise).release();
}

PyObject *axis_to_axeslist_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_axis_to_axeslist", {"axis", "ndim"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return axis_to_axeslist(a[0], a[1]).release();
}

PyObject *all_refs_match_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_all_refs_match", {"left", "right"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  const int same = all_refs_match(a[0], a[1]);
  return same < 0 ? nullptr : PyBool_FromLong(same);
}

// CPython function objects keep a pointer to their PyMethodDef, so these four need static storage
// and must not become locals.
PyMethodDef kBroadcast = VZ_METHOD("_broadcast_shapes", broadcast_shapes_m, nullptr);
PyMethodDef kMatmul = VZ_METHOD("_matmul_shape", matmul_shape_m, nullptr);
PyMethodDef kAxes = VZ_METHOD("_axis_to_axeslist", axis_to_axeslist_m, nullptr);
PyMethodDef kRefs = VZ_METHOD("_all_refs_match", all_refs_match_m, nullptr);

}  // namespace

Ref broadcast_shapes(std::initializer_list<PyObject *> shapes) {
  return Ref(broadcast_all(shapes.begin(), static_cast<Py_ssize_t>(shapes.size())));
}

// Joins the left shape without its last length to the right shape without its first: (2, 3) and
// (3, 4) give (2, 4), and (3,) with (3,) gives (). A null result always carries an error, while a
// refusal with raise false is None.
Ref matmul_shape(PyObject *left, PyObject *right, bool raise) {
  PyObject *a[2] = {left, right};
  const Py_ssize_t nl = PyObject_Size(a[0]);
  // The right operand is not asked for its size once the left has failed, so the first error stays
  // the one reported.
  const Py_ssize_t nr = nl < 0 ? -1 : PyObject_Size(a[1]);
  if (nr < 0) return Ref();
  // The rules in order: the first that applies refuses the pair.
  const struct {
    bool applies;
    const char *text;
    Py_ssize_t n;
  } kRules[] = {{nl < 1, "Left operand has not enough dimensions", 0},
                {nl > 2, "Left operand has too many dimensions", nl},
                {nr < 1, "Right operand has not enough dimensions", 0},
                {nr > 2, "Right operand has too many dimensions", nr}};
  for (const auto &rule : kRules) {
    if (!rule.applies) continue;
    if (!raise) return Ref::borrow(Py_None);
    PyErr_Format(PyExc_ValueError, "%s (%zd)", rule.text, rule.n);
    return Ref();
  }
  // The rules leave nl and nr at 1 or 2, so both positions exist.
  Ref last(PySequence_GetItem(a[0], nl - 1));
  Ref first(last ? PySequence_GetItem(a[1], 0) : nullptr);
  const int ne = first ? PyObject_RichCompareBool(last.get(), first.get(), Py_NE) : -1;
  if (ne < 0) return Ref();
  if (ne) {
    if (!raise) return Ref::borrow(Py_None);
    // The lengths are formatted with "d" as plain decimals. If one can't be formatted that way,
    // its own exception stands instead of the mismatch text.
    Ref d(PyUnicode_FromString("d"));
    Ref l(d ? PyObject_Format(last.get(), d.get()) : nullptr);
    Ref r(l ? PyObject_Format(first.get(), d.get()) : nullptr);
    if (r) PyErr_Format(PyExc_ValueError, "Mismatching inner dimensions %U vs. %U", l.get(), r.get());
    return Ref();
  }
  Ref head(PySequence_GetSlice(a[0], 0, nl - 1));
  Ref tail(head ? PySequence_GetSlice(a[1], 1, nr) : nullptr);
  // The slices keep the types of the operands, so a tuple with a list ends in the TypeError of the
  // addition.
  return tail ? Ref(PyNumber_Add(head.get(), tail.get())) : Ref();
}

// Marks the reduced axes with -1, then numbers the others from 0: axis 1 with ndim 3 goes from [1,
// 1, 1] to [1, -1, 1] to [0, -1, 1]. An axis of None reduces everything, giving [-1, -1] for ndim
// 2.
Ref axis_to_axeslist(PyObject *axis, PyObject *ndim) {
  PyObject *a[2] = {axis, ndim};
  // [v] * ndim, as Python repeats a list.
  auto filled = [&](long v) -> Ref {
    Ref item(PyLong_FromLong(v));
    Ref one(item ? PyList_New(1) : nullptr);
    if (!one) return Ref();
    PyList_SET_ITEM(one.get(), 0, item.release());
    return Ref(PyNumber_Multiply(one.get(), a[1]));
  };
  if (axis == Py_None) return filled(-1);
  Ref map = filled(1);
  // Only an exact tuple lists several axes. Anything else is wrapped as a single axis, so a list
  // fails as an index with TypeError.
  Ref axes = PyTuple_CheckExact(axis) ? Ref::borrow(axis) : Ref(PyTuple_Pack(1, axis));
  Ref minus(PyLong_FromLong(-1));
  if (!map || !axes || !minus) return Ref();
  // Python list indexing applies: a negative axis counts from the end, a repeated one is just
  // marked again, and one out of range raises the IndexError that reduction_axes rewords.
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(axes.get()); ++i)
    if (PyObject_SetItem(map.get(), PyTuple_GET_ITEM(axes.get(), i), minus.get()) < 0)
      return Ref();
  long kept = 0;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(map.get()); ++i) {
    // Identity is enough, since the loop above stored this very object at each reduced axis.
    if (PyList_GET_ITEM(map.get(), i) == minus.get()) continue;
    PyObject *v = PyLong_FromLong(kept++);
    // PyList_SetItem takes over v even when it fails, so v must not be released here.
    if (!v || PyList_SetItem(map.get(), i, v) < 0) return Ref();
  }
  return map;
}

int all_refs_match(PyObject *left_arr, PyObject *right_arr) {
  if (!numpy()) return -1;
  Ref ls(PyObject_GetAttrString(left_arr, "shape"));
  Ref rs(ls ? PyObject_GetAttrString(right_arr, "shape") : nullptr);
  const int same = rs ? PyObject_RichCompareBool(ls.get(), rs.get(), Py_EQ) : -1;
  // Passes on both outcomes that end the comparison: 0 for different shapes, -1 for an error.
  if (same <= 0) return same;
  ObjectWalk left, right;
  if (!left.open(left_arr) || !right.open(right_arr)) return -1;
  // Equal shapes mean equal sizes, so the left size bounds both walks. Pointers are compared and
  // no == of an element runs; two empty arrays match.
  for (Py_ssize_t i = 0; i < left.size(); ++i)
    if (left.next() != right.next()) return 0;
  return 1;
}

}  // namespace vz::matrix

namespace vz::body {

bool define_matrix_helpers() {
  using namespace vz::matrix;
  // Stops at the first definition that fails, leaving the later functions undefined.
  return def_function(&kBroadcast) && def_function(&kMatmul) && def_function(&kAxes) &&
         def_function(&kRefs);
}

}  // namespace vz::body
