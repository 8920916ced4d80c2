// Indicator constraints over arrays: _addNDGenConstrIndicator broadcasts
// the antecedents, their values, the left sides and the right-hand sides
// with numpy's iterator and adds one indicator constraint per position; and
// _convert_mle_to_predvar_predval, which splits a matrix condition b == v
// (reaching it as b - v) into b and v.
#include <cmath>
#include <string>
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/operand.hpp"
#include "expr/terms.hpp"
#include "genconstr/frame.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/module.hpp"
#include "toolkit/modstate.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/state.hpp"

namespace vz::genconstr {

namespace {

constexpr int kInvalid = VRX_ERROR_INVALID_ARGUMENT;

// The general constraints' share of the module state: numpy, imported at
// the first call.
struct GenconstrState : StatePart {
  static constexpr Part kPart = Part::genconstr;
  PyObject *numpy = nullptr;  // strong
  int traverse(visitproc visit, void *arg) override {
    // Py_VISIT expands to code that uses the parameter names `visit` and `arg` and may return from
    // this method early, so those names have to stay.
    Py_VISIT(numpy);
    return 0;
  }
  void clear() override { Py_CLEAR(numpy); }
};

// numpy (borrowed from the module state).
PyObject *numpy() {
  // A reference to the slot itself, so the assignment stores the module in the state. A failed
  // import leaves it null and the next call tries again.
  PyObject *&mod = part<GenconstrState>().numpy;
  if (!mod) mod = PyImport_ImportModule("numpy");
  return mod;
}

struct Kw {
  const char *name;
  PyObject *value;
};

// obj.<name>(*args, **kw).
Ref call_method(PyObject *obj, const char *name, std::initializer_list<PyObject *> args,
                std::initializer_list<Kw> kw = {}) {
  // A null `obj` is accepted and gives an empty result, on the understanding that the error is
  // already set. This lets np_call pass numpy() on without testing it. Every later step depends on
  // the one before, so testing `dict` covers them all.
  Ref fn = obj ? attr_of(obj, name) : Ref();
  Ref tuple(fn ? PyTuple_New(static_cast<Py_ssize_t>(args.size())) : nullptr);
  Ref dict(tuple ? PyDict_New() : nullptr);
  if (!dict) return Ref();
  Py_ssize_t i = 0;
  for (PyObject *a : args) PyTuple_SET_ITEM(tuple.get(), i++, Py_NewRef(a));
  for (const Kw &k : kw)
    if (PyDict_SetItemString(dict.get(), k.name, k.value) < 0) return Ref();
  return Ref(PyObject_Call(fn.get(), tuple.get(), dict.get()));
}

Ref np_call(const char *name, std::initializer_list<PyObject *> args,
            std::initializer_list<Kw> kw = {}) {
  return call_method(numpy(), name, args, kw);
}

int is_ndarray(PyObject *o) {
  Ref nd = numpy() ? attr_of(numpy(), "ndarray") : Ref();
  return nd ? PyObject_IsInstance(o, nd.get()) : -1;
}

// isinstance(o, <module class name>): 1, 0, -1.
int is_a(PyObject *o, const char *cls) { return is_instance_of_global(o, cls); }

// The full-state `_learr` of an MLinExpr, a compact one converted on a copy.
Ref full_learr(PyObject *mle) {
  // Returns the cells as an object array, or an empty reference with the error set. The temporary
  // made by _to_full may be dropped on return because the array has its own reference.
  Ref compact = attr_of(mle, "_is_compact");
  const int c = compact ? PyObject_IsTrue(compact.get()) : -1;
  if (c < 0) return Ref();
  Ref full = c ? call_method(mle, "_to_full", {}) : Ref::borrow(mle);
  return full ? attr_of(full.get(), "_learr") : Ref();
}

Ref object_dtype() { return Ref(PyUnicode_FromString("O")); }

// numpy.array(obj) as a 0-d object array holding `obj` itself.
Ref zero_d(PyObject *obj) {
  // The empty tuple serves twice, as the shape () and as the index in arr[()] = obj. Assigning the
  // cell keeps numpy from looking into the object and unpacking something that resembles a
  // sequence.
  Ref o = object_dtype();
  Ref empty(o ? PyTuple_New(0) : nullptr);
  Ref arr = empty ? np_call("empty", {empty.get()}, {{"dtype", o.get()}}) : Ref();
  if (!arr || PyObject_SetItem(arr.get(), empty.get(), obj) < 0) return Ref();
  return arr;
}

// The left-side array of one flattened LinExpr per position (null with the
// error set; `kInvalid` refusal for a kind of no row).
Ref left_side(PyObject *lhs) {
  // Tries the accepted kinds in turn: matrix variable, matrix expression, single variable or
  // expression, numeric array, number. Whichever matches, the result is an object array, so the
  // loop in add_each needs no cases of its own for the left side.
  Ref mle = global("MLinExpr");
  int r = mle ? is_a(lhs, "MVar") : -1;
  if (r < 0) return Ref();
  if (r) {
    Ref e = call_method(mle.get(), "_from_mvar", {lhs, Py_True});
    return e ? attr_of(e.get(), "_learr") : Ref();
  }
  if ((r = PyObject_IsInstance(lhs, mle.get())) < 0) return Ref();
  // The result of _flatten is tested just for failure; the cells are then read from `lhs` itself.
  if (r) return call_method(lhs, "_flatten", {}) ? full_learr(lhs) : Ref();
  if ((r = expr::is_var(lhs)) < 0) return Ref();
  if (r || expr::is_linexpr(lhs)) {
    Ref e(expr::linexpr_construct(lhs, nullptr));
    return e && expr::linexpr_flatten(e.get()) ? zero_d(e.get()) : Ref();
  }
  if ((r = is_ndarray(lhs)) < 0) return Ref();
  if (r) {
    Ref shape = attr_of(lhs, "shape");
    // Numbers have to become expressions, since add_each refuses a cell that is not a LinExpr.
    // Adding the array to a matrix expression of zeros with the same shape makes each number the
    // constant of its own expression.
    Ref e = shape ? call_method(mle.get(), "_zeros_full", {shape.get()}) : Ref();
    Ref sum(e ? PyNumber_InPlaceAdd(e.get(), lhs) : nullptr);
    return sum ? attr_of(sum.get(), "_learr") : Ref();
  }
  if ((r = expr::is_scalar(lhs)) < 0) return Ref();
  if (r) {
    Ref e(expr::linexpr_construct(lhs, nullptr));
    return e ? zero_d(e.get()) : Ref();
  }
  raise_velrix(kInvalid, "Invalid lhs argument for general constraint of indicator type");
  return Ref();
}

// "broadcasting not allowed for <what> shape <inner> across <across> shape
// <outer>" unless inner broadcast with outer is inner.
bool one_way(PyObject *inner, PyObject *outer, const char *what, const char *across) {
  // Broadcasting may stretch `outer` to fit `inner`, but not the reverse. Inner (2, 3) with outer
  // (3,) gives (2, 3) and passes; inner (3,) with outer (2, 3) gives (2, 3) too, differs from
  // inner and is refused. False is also returned when the shapes cannot be broadcast at all, with
  // that error left set.
  Ref b = call_global("_broadcast_shapes", {inner, outer});
  const int ne = b ? PyObject_RichCompareBool(b.get(), inner, Py_NE) : -1;
  if (ne > 0)
    PyErr_Format(PyExc_ValueError, "broadcasting not allowed for %s shape %R across %s shape %R",
                 what, inner, across, outer);
  return ne == 0;
}

// "prefix[i,j,...]" for every position of `shape` in C order.
Ref indexed_names(PyObject *self, PyObject *prefix, PyObject *shape) {
  // The model's own _nd_indexed_names takes precedence. The names are built here only if that
  // attribute does not exist; any other error from the lookup is passed on.
  Ref fn(PyObject_GetAttrString(self, "_nd_indexed_names"));
  if (fn) return Ref(PyObject_CallFunctionObjArgs(fn.get(), prefix, shape, nullptr));
  if (!vz::clear_expected(PyExc_AttributeError)) return Ref();
  const Py_ssize_t nd = PyTuple_GET_SIZE(shape);
  // `ext` holds the extents and `at` the current position, starting at all zeros.
  std::vector<Py_ssize_t> ext(static_cast<size_t>(nd)), at(static_cast<size_t>(nd), 0);
  // Starting at 1 gives the shape () one position, whose name is the bare prefix without brackets.
  Py_ssize_t n = 1;
  for (Py_ssize_t d = 0; d < nd; ++d) {
    ext[d] = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape, d));
    if (ext[d] < 0) return Ref();
    n *= ext[d];
  }
  Ref out(PyList_New(0));
  if (!out) return Ref();
  for (Py_ssize_t k = 0; k < n; ++k) {
    std::string idx;
    for (Py_ssize_t d = 0; d < nd; ++d) {
      if (d) idx.push_back(',');
      idx.append(std::to_string(at[d]));
    }
    Ref name(nd ? PyUnicode_FromFormat("%U[%s]", prefix, idx.c_str()) : Py_NewRef(prefix));
    if (!name || PyList_Append(out.get(), name.get()) < 0) return Ref();
    // Advances the position like a counter, last index fastest: an index that reaches its extent
    // goes back to 0 and carries to the left. For shape (2, 3) the names run [0,0], [0,1], [0,2],
    // [1,0], [1,1], [1,2].
    for (Py_ssize_t d = nd - 1; d >= 0 && ++at[d] == ext[d]; --d) at[d] = 0;
  }
  return out;
}

// The name array: indexed names of the result shape, or a 0-d "".
Ref name_array(PyObject *self, PyObject *name, PyObject *shape) {
  // Any false value, None included, means unnamed. The 0-d result is stretched by the iterator, so
  // every position gets the same cell.
  const int named = PyObject_IsTrue(name);
  if (named < 0) return Ref();
  if (!named) {
    Ref empty(PyUnicode_FromString(""));
    return empty ? zero_d(empty.get()) : Ref();
  }
  // Bytes are decoded as UTF-8 because str() would give their b'...' form. Other objects are named
  // by their text, so 5 leads to "5[0]".
  Ref prefix(PyBytes_Check(name) ? PyUnicode_DecodeUTF8(PyBytes_AS_STRING(name),
                                                        PyBytes_GET_SIZE(name), nullptr)
                                 : PyObject_Str(name));
  Ref list = prefix ? indexed_names(self, prefix.get(), shape) : Ref();
  Ref o = list ? object_dtype() : Ref();
  Ref arr = o ? np_call("array", {list.get()}, {{"dtype", o.get()}}) : Ref();
  // The names come as a flat list in C order, which is also reshape's default order, so each name
  // lands at the position it spells out.
  return arr ? call_method(arr.get(), "reshape", {shape}) : Ref();
}

// numpy.nditer over the six operands, as the loop reads them.
Ref open_iter(PyObject *const ops[6]) {
  // The order is a contract with add_each, which picks operands by number: 0 antecedent, 1 its
  // value, 2 left side, 3 right side, 4 name, 5 result.
  Ref list(PyList_New(6));
  if (!list) return Ref();
  for (int k = 0; k < 6; ++k) PyList_SET_ITEM(list.get(), k, Py_NewRef(ops[k]));
  // refs_ok admits object arrays and external_loop yields one-dimensional chunks instead of single
  // cells. reduce_ok is needed because operands marked readwrite below, such as a 0-d antecedent
  // or name, may be stretched, which numpy otherwise refuses for writable operands.
  Ref flags(Py_BuildValue("[ssss]", "refs_ok", "external_loop", "reduce_ok", "buffered"));
  // no_broadcast on the result makes numpy raise an error if the other operands call for a larger
  // shape, so two positions cannot write to one result cell.
  Ref op_flags(flags ? Py_BuildValue("[[s][s][s][s][s][ss]]", "readwrite", "readonly", "readwrite",
                                     "readonly", "readwrite", "writeonly", "no_broadcast")
                     : nullptr);
  return op_flags ? np_call("nditer", {list.get()},
                            {{"flags", flags.get()}, {"op_flags", op_flags.get()}})
                  : Ref();
}

// One one-dimensional chunk of the iterator, read at the address its array
// interface gives: object, float64 and int64 cells directly, any other
// through item access.  Object cells may be written (the result chunk).
class Chunk {
 public:
  // Keeps a reference to the array, because the raw address taken from it is valid just as long as
  // its memory is.
  bool open(PyObject *arr) {
    arr_ = Ref::borrow(arr);
    Ref iface(PyObject_GetAttrString(arr, "__array_interface__"));
    if (!iface) return false;
    PyObject *data = PyDict_GetItemString(iface.get(), "data");
    PyObject *strides = PyDict_GetItemString(iface.get(), "strides");
    PyObject *typestr = PyDict_GetItemString(iface.get(), "typestr");
    Ref isize(PyObject_GetAttrString(arr, "itemsize"));
    // An array interface without these entries is no error: the chunk then works through item
    // access with kind 0.
    if (!data || !typestr || !isize) return !PyErr_Occurred() && fallback();
    // "data" is a pair of the address and a read-only flag.
    p_ = static_cast<char *>(PyLong_AsVoidPtr(PyTuple_GET_ITEM(data, 0)));
    // Strides are counted in bytes. None stands for contiguous cells, whose distance is the item
    // size, 8 for float64.
    step_ = strides && strides != Py_None ? PyLong_AsSsize_t(PyTuple_GET_ITEM(strides, 0))
                                          : PyLong_AsSsize_t(isize.get());
    if (PyErr_Occurred()) return false;
    const char *t = PyUnicode_AsUTF8(typestr);
    if (!t) return false;
    const std::string type(t);
    // Other layouts, such as "<f4", "|b1" or the big-endian ">f8", get kind 0, since reading them
    // through these pointer types would give wrong values.
    kind_ = type == "|O" ? 'O' : type == "<f8" ? 'f' : type == "<i8" ? 'i' : 0;
    return true;
  }
  PyObject *get(Py_ssize_t i) const {  // new reference
    // No bounds test is made here; `i` must be below the length of the chunk, which add_each reads
    // from the first operand.
    const char *at = p_ + i * step_;
    switch (kind_) {
      case 'O': return Py_NewRef(*reinterpret_cast<PyObject *const *>(at));
      case 'f': return PyFloat_FromDouble(*reinterpret_cast<const double *>(at));
      case 'i': return PyLong_FromLongLong(*reinterpret_cast<const long long *>(at));
      default: return PySequence_GetItem(arr_.get(), i);
    }
  }
  // The cell's value as a double when it is stored as one (float64 or int64).
  bool number(Py_ssize_t i, double *out) const {
    // Returns false and leaves `out` untouched for the other kinds, and the caller then goes
    // through get().
    const char *at = p_ + i * step_;
    if (kind_ == 'f') *out = *reinterpret_cast<const double *>(at);
    else if (kind_ == 'i') *out = static_cast<double>(*reinterpret_cast<const long long *>(at));
    return kind_ == 'f' || kind_ == 'i';
  }
  bool set(Py_ssize_t i, PyObject *value) {
    if (kind_ != 'O') return PySequence_SetItem(arr_.get(), i, value) == 0;
    PyObject **cell = reinterpret_cast<PyObject **>(p_ + i * step_);
    // The new value is stored before the old reference is dropped, since dropping it can run a
    // finalizer that sees the array. The old cell may be null in a fresh object array, hence
    // Py_XDECREF.
    PyObject *old = *cell;
    *cell = Py_NewRef(value);
    Py_XDECREF(old);
    return true;
  }

 private:
  bool fallback() {
    kind_ = 0;
    return true;
  }
  Ref arr_;
  char *p_ = nullptr;
  Py_ssize_t step_ = 0;
  char kind_ = 0;
};

// One indicator constraint per position of every chunk of `it`, each made
// by `single` (self._addSingleGenConstrIndicator): this module's own reads
// the terms in place, an override gets them as lists.
bool add_each(PyObject *self, PyObject *it, PyObject *single, PyObject *sense) {
  CollectorPause pause;  // a new handle per position
  // Decided once for the whole loop; replacing the method while the loop runs has no effect on the
  // remaining positions.
  const bool direct = is_single_indicator(single, self);
  // Each step is a tuple of six one-dimensional arrays of equal length. A null step means either
  // the end or an error, which the last line of the function tells apart.
  while (Ref step{PyIter_Next(it)}) {
    Ref arr[6];
    Chunk chunk[6];
    // The chunks are opened anew at every step because the iterator may hand out other addresses
    // and strides, for instance those of its buffers.
    for (int k = 0; k < 6; ++k)
      if (!(arr[k] = Ref(PySequence_GetItem(step.get(), k))) || !chunk[k].open(arr[k].get()))
        return false;
    const Py_ssize_t n = PyObject_Length(arr[0].get());
    if (n < 0) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
      Ref el[5];
      // Operand 3 is left out so that a stored number can be read below without first making a
      // Python object of it; operand 5 is the result and is only written.
      for (int k = 0; k < 5; ++k)
        if (k != 3 && !(el[k] = Ref(chunk[k].get(i)))) return false;
      // The functions below read the cell as a LinExpr without asking again, so any other object
      // has to be stopped here.
      if (!expr::is_linexpr(el[2].get())) {
        PyErr_Format(PyExc_TypeError, "left side element is not a LinExpr but %.200s",
                     Py_TYPE(el[2].get())->tp_name);
        return false;
      }
      PyObject *e = el[2].get();
      if (!expr::linexpr_check(e) || !expr::linexpr_flatten(e)) return false;
      // The right-hand side element minus the constant: numbers stored as
      // such are subtracted here, anything else by Python's subtraction.
      double r;
      Ref rhs;
      if (chunk[3].number(i, &r)) {
        // A cell x + 2 with right side 5 becomes x with right side 3.0, because the solver takes
        // the terms without their constant.
        rhs.reset(PyFloat_FromDouble(r - expr::lin_constant(e)));
      } else {
        Ref c(PyFloat_FromDouble(expr::lin_constant(e)));
        Ref v(c ? chunk[3].get(i) : nullptr);
        rhs.reset(v ? PyNumber_Subtract(v.get(), c.get()) : nullptr);
      }
      if (!rhs) return false;
      Ref h;
      if (direct) {
        h.reset(add_single_indicator(self, el[0].get(), el[1].get(), e, sense, rhs.get(),
                                     el[4].get()));
      } else {
        Ref vars(expr::lin_vars_list(e));
        Ref coeffs(vars ? expr::lin_coeffs_list(e) : nullptr);
        if (!coeffs) return false;
        // The same seven arguments, in the same order, as the signature of
        // _addSingleGenConstrIndicator without self, which the bound method supplies.
        PyObject *args[] = {el[0].get(), el[1].get(), vars.get(), coeffs.get(), sense, rhs.get(), el[4].get()};
        h.reset(PyObject_Vectorcall(single, args, 7, nullptr));
      }
      // The cell takes its own reference, so `h` may be released at the end of the pass.
      if (!h || !chunk[5].set(i, h.get())) return false;
    }
  }
  return !PyErr_Occurred();
}

// Brings the four inputs to arrays, fixes the result shape, checks that nothing is stretched the
// wrong way, and lets add_each fill the result, which is returned wrapped in MGenConstr. All shape
// checks come before the first constraint is added.
PyObject *nd_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_addNDGenConstrIndicator",
                             {"self", "binvar", "binval", "lhs", "sense", "rhs", "name"});
  auto a = sig.slots();
  // Importing numpy here makes a failed import show before any argument is examined.
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  PyObject *self = a[0], *binvar = a[1], *binval = a[2], *lhs = a[3], *sense = a[4],
           *rhs = a[5], *name = a[6];
  // 1. antecedents, 2. values
  Ref ante;
  int r = is_a(binvar, "MVar");
  if (r < 0) return nullptr;
  if (r) {
    ante = attr_of(binvar, "_vararr");
  } else {
    if ((r = expr::is_var(binvar)) <= 0)
      return r < 0 ? nullptr : raise_velrix(kInvalid, "'binvar' must be a Var or MVar");
    ante = zero_d(binvar);
  }
  if (!ante) return nullptr;
  const int val_array = is_ndarray(binval);
  if (val_array < 0) return nullptr;
  // A scalar value stays as it is; numpy's iterator converts it to a 0-d operand when it is
  // opened.
  if (!val_array) {
    if ((r = expr::is_scalar(binval)) <= 0)
      return r < 0 ? nullptr : raise_velrix(kInvalid, "'binval' must be a scalar or ndarray");
  }
  // 3. left sides, 4. right-hand sides
  Ref learr = left_side(lhs);
  if (!learr) return nullptr;
  Ref rhsarr;
  if ((r = is_ndarray(rhs)) < 0) return nullptr;
  if (r) {
    rhsarr = Ref::borrow(rhs);
  } else {
    if ((r = expr::is_scalar(rhs)) <= 0)
      return r < 0 ? nullptr
                   : raise_velrix(kInvalid, "Invalid rhs argument for general constraint of indicator type");
    rhsarr = np_call("array", {rhs});
    if (!rhsarr) return nullptr;
  }
  // 5. result shape, 6./7. the one-way broadcasts
  Ref lshape = attr_of(learr.get(), "shape"), rshape = lshape ? attr_of(rhsarr.get(), "shape") : Ref();
  Ref ashape = rshape ? attr_of(ante.get(), "shape") : Ref();
  // The antecedents have no part in the result shape. A left side of shape (3,) with right sides
  // of shape (2, 3) gives (2, 3), so each left side is used twice.
  Ref shape = ashape ? call_global("_broadcast_shapes", {lshape.get(), rshape.get()}) : Ref();
  if (!shape) return nullptr;
  if (val_array) {
    Ref vshape = attr_of(binval, "shape");
    // Values may be stretched over the antecedents, but not the reverse: a single Var, shape (),
    // with an array of three values is refused.
    if (!vshape || !one_way(ashape.get(), vshape.get(), "binvar", "binval")) return nullptr;
  }
  // The left side's own shape is tested, not the joint one with `rhs`. A single expression under
  // three antecedents is refused even if there are three right-hand sides.
  if (!one_way(lshape.get(), ashape.get(), "constraint", "predicate")) return nullptr;
  // 8., 9. the result array; nothing more for an empty one
  Ref o = object_dtype();
  Ref result = o ? np_call("empty", {shape.get()}, {{"dtype", o.get()}}) : Ref();
  Ref size_o = result ? attr_of(result.get(), "size") : Ref();
  const Py_ssize_t size = size_o ? PyLong_AsSsize_t(size_o.get()) : -1;
  if (size < 0) return nullptr;
  Ref mgen = global("MGenConstr");
  if (!mgen) return nullptr;
  // With an empty result there is nothing to add, and numpy's iterator would refuse operands of
  // size zero with the flags used here.
  if (size > 0) {
    Ref names = name_array(self, name, shape.get());
    Ref single = names ? attr_of(self, "_addSingleGenConstrIndicator") : Ref();
    PyObject *ops[6] = {ante.get(), binval, learr.get(), rhsarr.get(), names.get(), result.get()};
    Ref it = single ? open_iter(ops) : Ref();
    Ref entered = it ? call_method(it.get(), "__enter__", {}) : Ref();
    if (!entered) return nullptr;
    const bool ok = add_each(self, entered.get(), single.get(), sense);
    // The iterator is closed on every way out; an error of the loop wins.
    PyObject *et = nullptr, *ev = nullptr, *tb = nullptr;
    // The loop's error is set aside because Python code must not be called with an error pending.
    // After a successful loop the three pointers are null and an error from close() is reported;
    // after a failed one PyErr_Restore replaces whatever close() raised.
    PyErr_Fetch(&et, &ev, &tb);
    Ref closed = call_method(it.get(), "close", {});
    if (ok && !closed) return nullptr;
    if (!ok) {
      PyErr_Restore(et, ev, tb);
      return nullptr;
    }
  }
  return PyObject_CallOneArg(mgen.get(), result.get());
}

// Gives the pair (MVar, float64 array) in the shape of the input if every cell is one variable
// with coefficient 1 plus a constant, and (None, None) otherwise. The cell b - 1 yields b and 1.0.
PyObject *convert_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_convert_mle_to_predvar_predval", {"mle"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !numpy()) return nullptr;
  Ref learr = full_learr(a[0]);
  // Iterating over `flat` visits the cells in C order for any number of dimensions; iterating over
  // the array itself would give rows.
  Ref flat_it = learr ? attr_of(learr.get(), "flat") : Ref();
  Ref it(flat_it ? PyObject_GetIter(flat_it.get()) : nullptr);
  Ref vars(it ? PyList_New(0) : nullptr), negated(vars ? PyList_New(0) : nullptr);
  if (!negated) return nullptr;
  while (Ref item{PyIter_Next(it.get())}) {
    PyObject *e = item.get();
    if (!expr::is_linexpr(e)) {
      PyErr_Format(PyExc_TypeError, "MLinExpr element is not a LinExpr but %.200s",
                   Py_TYPE(e)->tp_name);
      return nullptr;
    }
    if (!expr::linexpr_flatten(e) || !expr::linexpr_check(e)) return nullptr;
    // The size is tested first, so coefficient 0 is read only if a term exists. 1.0000001 passes
    // as 1, whereas 2b - 1 or a constant alone does not.
    const bool one = expr::lin_size(e) == 1 &&
                     std::fabs(expr::lin_coef(e, 0) - 1.0) < 1e-6;  // false for NaN
    // A single unsuitable cell settles the answer for the whole matrix. This is a normal result
    // and not an error, so the caller has to test for None.
    if (!one) return Py_BuildValue("(OO)", Py_None, Py_None);
    // The cell holds b - v, so its constant is -v and has to be negated to get v back.
    Ref c(PyFloat_FromDouble(-expr::lin_constant(e)));
    if (!c || PyList_Append(vars.get(), expr::lin_var(e, 0)) < 0 ||
        PyList_Append(negated.get(), c.get()) < 0)
      return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  const Py_ssize_t n = PyList_GET_SIZE(vars.get());
  Ref shape = attr_of(learr.get(), "shape");
  Ref o = shape ? object_dtype() : Ref();
  Ref len(o ? PyLong_FromSsize_t(n) : nullptr);
  Ref flat = len ? np_call("empty", {len.get()}, {{"dtype", o.get()}}) : Ref();
  if (!flat) return nullptr;
  // Filling the cells one at a time stores each variable object as it is, without numpy trying to
  // interpret a list of them.
  for (Py_ssize_t i = 0; i < n; ++i)
    if (PySequence_SetItem(flat.get(), i, PyList_GET_ITEM(vars.get(), i)) < 0) return nullptr;
  // Both lists were filled in C order, so reshaping them to the original shape puts each variable
  // and its value back at the cell they came from.
  Ref arr = call_method(flat.get(), "reshape", {shape.get()});
  Ref x = arr ? call_global("MVar", {arr.get()}) : Ref();
  Ref f64(x ? PyUnicode_FromString("float64") : nullptr);
  Ref cnst = f64 ? np_call("array", {negated.get()}, {{"dtype", f64.get()}}) : Ref();
  Ref neg = cnst ? call_method(cnst.get(), "reshape", {shape.get()}) : Ref();
  return neg ? PyTuple_Pack(2, x.get(), neg.get()) : nullptr;
}

PyMethodDef kNd = VZ_METHOD("_addNDGenConstrIndicator", nd_m, nullptr);
PyMethodDef kConvert = VZ_METHOD("_convert_mle_to_predvar_predval", convert_m, nullptr);

}  // namespace

VZ_STATE_PART(GenconstrState)

bool add_indicator_nd_methods(PyObject *model_class) {
  // The array form becomes a method of the model class, while the conversion is a function of the
  // module.
  return add_methods(model_class, {&kNd}) && def_function(&kConvert);
}

}  // namespace vz::genconstr
