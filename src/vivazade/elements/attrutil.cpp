// The attribute primitives (see attrutil.hpp).  Every check and conversion
// comes before the one solver call of a path; the work buffers of the list
// calls belong to the call and are released on every exit.
#include "elements/attrutil.hpp"

#include <climits>
#include <cmath>
#include <cstring>

#include "elements/state.hpp"
#include "module/errormsg.hpp"
#include "module/text.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/pymem.hpp"
#include "toolkit/sets.hpp"

namespace vz::attr {

using elements::exact_kind;
using elements::is_original;
using elements::kind_info;
using elements::names;

namespace {

// Reads and writes solver attributes of models and element handles, one value at a time or for a
// list of indices, converting between Python objects and char, int, double and string values. The
// single calls encode the name, ask info for the value type, object type and settable flag, check
// the object, and then pick the model or the element form of the solver call. The list calls skip
// info and take the value type from the caller. Helpers that Python code may replace are called
// directly while is_original holds, and otherwise through the module global. Failures leave a
// Python exception set.
template <class T>
using Buffer = PyMemArray<T>;

// The solver takes strings that end at the first null byte, so a longer Python value would be cut
// silently. For the bytes ab, null, c the strlen is 2 but n is 4, and the value is refused.
bool checked_text(const char *s, Py_ssize_t n) {
  if (static_cast<Py_ssize_t>(std::strlen(s)) != n) {
    PyErr_SetString(PyExc_ValueError, "embedded null character in attribute value");
    return false;
  }
  return true;
}

// _stringtobytes(value) as a bytes object (new reference).
PyObject *to_bytes(PyObject *value) { return text::to_bytes(value).release(); }

// The exact handle classes take their name from the kind table; other objects are asked for the
// attribute, which can run Python code and fail.
PyObject *typename_of(PyObject *obj) {
  int k = exact_kind(obj);
  if (k >= 0) return PyUnicode_FromString(kind_info(k).name);
  return PyObject_GetAttr(obj, names().typename_);
}

// 1 when obj is a Model (the class looked up now), 0 when not, -1 on error.
int is_model(PyObject *obj) {
  // An exact handle class is never a Model, which saves the global lookup and the isinstance test.
  if (exact_kind(obj) >= 0) return 0;
  PyObject *cls = elements::global_now(names().Model);
  // A module without a Model global is no error: nothing can then be a model, so the answer is 0.
  if (!cls) return PyErr_Occurred() ? -1 : 0;
  return PyObject_IsInstance(obj, cls);
}

// 1 when the object type code `ot` differs from obj._typeenum.
int other_kind(PyObject *obj, int ot) {
  int k = exact_kind(obj);
  if (k >= 0) return kind_info(k).typeenum != ot;
  Ref te(PyObject_GetAttr(obj, names().typeenum));
  Ref code(te ? PyLong_FromLong(ot) : nullptr);
  if (!code) return -1;
  // Gives 1, 0 or -1, so callers must test for a negative result before using it as a truth value.
  return PyObject_RichCompareBool(te.get(), code.get(), Py_NE);
}

// Returns null so that a caller can raise and leave in one statement; in a function returning bool
// the null becomes false.
PyObject *raise_value_type(PyObject *attrname) {
  PyErr_Format(PyExc_AttributeError,
               "Attribute '%S' has a value type this call cannot handle", attrname);
  return nullptr;
}

PyObject *raise_text(PyObject *attrname, const char *what) {
  PyErr_Format(PyExc_AttributeError, "Attribute '%S' %s", attrname, what);
  return nullptr;
}

// The infinity mapping of reads, with VRX's values read once per call.
struct InfinityMap {
  // The starting values serve only until load replaces them with those of VRX; load must succeed
  // before the map is used.
  double inf = 1e100, undef = 1e101;
  bool load() {
    Ref vrx = Ref::borrow(elements::global_now(names().VRX));
    if (!vrx) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'VRX' is not defined");
      return false;
    }
    Ref i(PyObject_GetAttr(vrx.get(), names().INFINITY_));
    if (!i || !to_double(i.get(), &inf)) return false;
    Ref u(PyObject_GetAttr(vrx.get(), names().UNDEFINED));
    return u && to_double(u.get(), &undef);
  }
  double operator()(double d) const {
    // Tested before the limits because the undefined marker can lie above infinity. With 1e100 and
    // 1e101, 1e101 stays as it is, while 1e100 becomes positive and -1e100 negative infinity.
    if (d == undef) return d;
    if (d >= inf) return HUGE_VAL;
    if (d <= -inf) return -HUGE_VAL;
    return d;
  }
};

PyObject *decode(const char *s) {
  if (!s) return PyUnicode_FromString("");
  // Solver names are mostly ASCII: one pass finds the length and whether a
  // byte lies past ASCII, and an ASCII text is copied as it is.
  unsigned char high = 0;
  Py_ssize_t n = 0;
  // Or-ing the bytes together leaves the top bit set if any byte has it, so one comparison after
  // the loop replaces a test per byte.
  for (; s[n]; ++n) high |= static_cast<unsigned char>(s[n]);
  // Texts of no or one character go through the decoder too, which returns the interpreter's
  // shared strings for them. Bytes that are not valid UTF-8 raise here.
  if (high >= 0x80 || n < 2) return PyUnicode_DecodeUTF8(s, n, nullptr);
  // A maximum of 127 asks for the compact ASCII form with one byte per character, which is what
  // makes the plain memcpy right.
  PyObject *u = PyUnicode_New(n, 127);
  if (u) std::memcpy(PyUnicode_DATA(u), s, static_cast<size_t>(n));
  return u;
}

PyObject *char_value(char c) {
  // Going through unsigned char keeps bytes above 127 positive: byte 0xE9 gives code point 233,
  // where a signed char would give a negative number that PyUnicode_FromOrdinal refuses.
  const Py_UCS4 code = static_cast<unsigned char>(c);
  return PyUnicode_FromOrdinal(static_cast<int>(code));
}

// A value type code given as a Python object: its value when it is an int
// of 0 to 3, else -1.
int value_type_code(PyObject *vtype) {
  // A bool is an int to this test, so True gives 1. The -1 for everything else sets no exception;
  // the list calls raise when they see it.
  if (!PyLong_Check(vtype)) return -1;
  int overflow = 0;
  long v = PyLong_AsLongAndOverflow(vtype, &overflow);
  if (overflow || v < 0 || v > 3) return -1;
  return static_cast<int>(v);
}

// Item i of a sequence by position: fast for lists and tuples.
PyObject *item_at(PyObject *seq, Py_ssize_t i) {
  // The bound is tested for each item because converting an earlier one can run Python code that
  // shortens the list, and because the sequence may be shorter than the caller's count. The result
  // is a new reference in each branch.
  if (PyList_CheckExact(seq)) {
    if (i >= PyList_GET_SIZE(seq)) {
      PyErr_SetString(PyExc_IndexError, "list index out of range");
      return nullptr;
    }
    return Py_NewRef(PyList_GET_ITEM(seq, i));
  }
  if (PyTuple_CheckExact(seq)) {
    if (i >= PyTuple_GET_SIZE(seq)) {
      PyErr_SetString(PyExc_IndexError, "tuple index out of range");
      return nullptr;
    }
    return Py_NewRef(PyTuple_GET_ITEM(seq, i));
  }
  Ref key(PyLong_FromSsize_t(i));
  return key ? PyObject_GetItem(seq, key.get()) : nullptr;
}

// The caller provides room for n ints. On failure the items before the bad one are already
// written, so out must not be used.
bool fill_indices(PyObject *seq, Py_ssize_t n, int *out) {
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item(item_at(seq, i));
    if (!item || !to_int32(item.get(), out + i)) return false;
  }
  return true;
}

bool length32(PyObject *seq, Py_ssize_t *n) {
  *n = PyObject_Size(seq);
  if (*n < 0) return false;
  // The solver's list calls take their count as an int, so a longer sequence is refused before any
  // buffer is made.
  if (*n > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  return true;
}

// Reads the state checks of the element path: false with the error set.
bool element_state(PyObject *obj, int *ci) {
  // Zero or more is a usable index, -1 an element not yet added, and anything lower a removed one.
  if (!cindex(obj, ci)) return false;
  if (*ci >= 0) return true;
  if (*ci == -1) {
    // Disposing a model detaches its handles (no model capsule, state -1):
    // what such a handle lacks is its model, not an update.
    Ref cm(elements::read_field(obj, elements::names().cmodel));
    // A missing field without an error simply falls through to the message about the pending
    // element.
    if (!cm && PyErr_Occurred()) return false;
    if (cm && cm.get() == Py_None) {
      raise_velrix(0, "Model has already been freed");
      return false;
    }
  }
  Ref tn(typename_of(obj));
  if (!tn) return false;
  Ref text(PyUnicode_FromFormat(*ci == -1 ? "%S has not yet been added to the model"
                                          : "%S was removed from the model",
                                tn.get()));
  // If the text could not be made, its own exception stands and nothing is raised over it.
  if (text) raise_velrix(0, text.get());
  return false;
}

bool direct_info(PyObject *obj, PyObject *attrname, int out[3]) {
  Name nm;
  if (!encode(attrname, nm)) return false;
  VRXmodel *m;
  if (!elements::model_of(obj, &m)) return false;
  out[0] = out[1] = out[2] = 0;
  // Any nonzero code is reported as an unknown attribute name. The order of the three results is
  // value type, object type, settable flag.
  if (VRXgetattrinfo(m, nm.text, &out[0], &out[1], &out[2]) != 0) {
    raise_no_attribute(obj, attrname);
    return false;
  }
  return true;
}

}  // namespace

// Converts a Python number to the double sent to the solver, with either infinity replaced by
// VRX's finite value of the same sign. It is the inverse of InfinityMap for infinities.
bool write_double(PyObject *v, double *out) {
  int pos = 0, neg = 0;
  if (PyFloat_CheckExact(v)) {
    double d = PyFloat_AS_DOUBLE(v);
    pos = std::isinf(d) && d > 0;
    neg = std::isinf(d) && d < 0;
  } else {
    Ref pinf(PyFloat_FromDouble(HUGE_VAL));
    if (!pinf) return false;
    // Comparing by value also catches infinities of other types, for example Decimal('Infinity').
    // A comparison that raises is passed on.
    pos = PyObject_RichCompareBool(v, pinf.get(), Py_EQ);
    if (pos < 0) return false;
    if (!pos) {
      Ref ninf(PyFloat_FromDouble(-HUGE_VAL));
      if (!ninf) return false;
      neg = PyObject_RichCompareBool(v, ninf.get(), Py_EQ);
      if (neg < 0) return false;
    }
  }
  // VRX is read only for an infinite value, so ordinary numbers pay for no lookup.
  if (pos || neg) {
    InfinityMap m;
    if (!m.load()) return false;
    *out = pos ? m.inf : -m.inf;
    return true;
  }
  return to_double(v, out);
}

bool map_infinities(double *values, Py_ssize_t n) {
  InfinityMap m;
  bool loaded = false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!std::isinf(values[i])) continue;
    // Loaded at the first infinity and then reused. A failed load therefore comes before any value
    // has been changed.
    if (!loaded && !(loaded = m.load())) return false;
    values[i] = values[i] > 0 ? m.inf : -m.inf;
  }
  return true;
}

bool one_char(PyObject *v, char *out) {
  if (PyUnicode_Check(v)) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(v);
    if (n != 1) {
      PyErr_Format(PyExc_ValueError,
                   "only single character unicode strings can be converted to Py_UCS4, "
                   "got length %zd",
                   n);
      return false;
    }
    *out = static_cast<char>(PyUnicode_READ_CHAR(v, 0) & 0xFF);
    return true;
  }
  if (PyBytes_Check(v) || PyByteArray_Check(v)) {
    // Bytes and bytearray need their own size and data macros, as the two types are laid out
    // differently.
    Py_ssize_t n = PyBytes_Check(v) ? PyBytes_GET_SIZE(v) : PyByteArray_GET_SIZE(v);
    if (n != 1) {
      PyErr_Format(PyExc_TypeError, "ord() expected a character, but string of length %zd found",
                   n);
      return false;
    }
    *out = PyBytes_Check(v) ? PyBytes_AS_STRING(v)[0] : PyByteArray_AS_STRING(v)[0];
    return true;
  }
  PyErr_Format(PyExc_TypeError, "ord() expected string of length 1, but %.200s found",
               Py_TYPE(v)->tp_name);
  return false;
}

bool settable_name(PyObject *name) {
  if (!PyUnicode_Check(name)) {
    PyErr_Format(PyExc_TypeError, "attribute name must be string, not '%.200s'",
                 Py_TYPE(name)->tp_name);
    return false;
  }
  // Reported as an index error, as reading the first character of an empty string would be in
  // Python.
  if (PyUnicode_GET_LENGTH(name) == 0) {
    PyErr_SetString(PyExc_IndexError, "string index out of range");
    return false;
  }
  return true;
}

bool encode(PyObject *value, Name &out) {
  // The holder travels with the pointer in Name, so a Name has to stay in scope until the solver
  // call that uses its text is over.
  return text::solver_text(value, "attribute name", out.holder, &out.text);
}

PyObject *raise_no_attribute(PyObject *obj, PyObject *attrname) {
  Ref tn(typename_of(obj));
  // When the type name cannot be read, that error stays set instead of this one.
  if (tn)
    PyErr_Format(PyExc_AttributeError, "'vivazade.%S' object has no attribute '%S'", tn.get(),
                 attrname);
  return nullptr;
}

PyObject *raise_solver_text(PyObject *obj) {
  Ref text;
  // A replaced _geterrormsg is honoured by calling the module global. If either way fails, its
  // exception is passed on in place of the solver's message.
  if (is_original(names().geterrormsg)) {
    text.reset(errormsg(obj));
  } else {
    PyObject *fn = elements::global_now(names().geterrormsg);
    if (!fn) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name '_geterrormsg' is not defined");
      return nullptr;
    }
    text.reset(PyObject_Vectorcall(fn, &obj, 1, nullptr));
  }
  if (!text) return nullptr;
  // The attribute exists and only its value is missing: name and obj are
  // set (to None) here, so the interpreter neither fills them in nor offers
  // a look-alike attribute name as a suggestion.
  Ref exc(PyObject_CallOneArg(PyExc_AttributeError, text.get()));
  if (!exc || PyObject_SetAttrString(exc.get(), "name", Py_None) < 0 ||
      PyObject_SetAttrString(exc.get(), "obj", Py_None) < 0)
    return nullptr;
  PyErr_SetObject(PyExc_AttributeError, exc.get());
  return nullptr;
}

// Fills out with value type, object type and settable flag. The original is answered without a
// Python call; a replacement must return exactly three items that fit an int, and is checked
// because callers branch on them.
bool info(PyObject *obj, PyObject *attrname, int out[3]) {
  if (is_original(names().getattrinfo)) return direct_info(obj, attrname, out);
  PyObject *fn = elements::global_now(names().getattrinfo);
  if (!fn) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name '_getattrinfo' is not defined");
    return false;
  }
  PyObject *args[] = {obj, attrname};
  Ref r(PyObject_Vectorcall(fn, args, 2, nullptr));
  if (!r) return false;
  Ref seq(PySequence_Fast(r.get(), "_getattrinfo() must return three integers"));
  if (!seq) return false;
  if (PySequence_Fast_GET_SIZE(seq.get()) != 3) {
    PyErr_SetString(PyExc_ValueError, "_getattrinfo() must return three integers");
    return false;
  }
  // Entries are converted in turn, so on failure out may be partly written.
  for (int i = 0; i < 3; ++i)
    if (!to_int32(PySequence_Fast_GET_ITEM(seq.get(), i), &out[i])) return false;
  return true;
}

bool cindex(PyObject *obj, int *out) {
  int k = exact_kind(obj);
  if (k >= 0) {
    // Exact handles keep the index in a field, which avoids a method call. Null without an error
    // means the field is not set, and the method below is asked instead.
    Ref f(elements::read_field(obj, names().index[k]));
    if (f) {
      int s;
      if (!to_int32(f.get(), &s)) return false;
      *out = s >= -2 ? s : -s - 3;
      return true;
    }
    if (PyErr_Occurred()) return false;
  }
  Ref r(PyObject_CallMethodNoArgs(obj, names().cindex));
  return r && to_int32(r.get(), out);
}

// Reads one value. Existence of the attribute is checked first, then the state of the element,
// then whether the attribute belongs to this kind of object, so the first of these that fails
// decides the error.
PyObject *get(PyObject *obj, PyObject *attrname) {
  Name nm;
  if (!encode(attrname, nm)) return nullptr;
  int inf[3];
  VRXmodel *m;
  const int kind = exact_kind(obj);
  if (kind >= 0 && is_original(names().getattrinfo)) {
    // The exact handle classes: one read of the model pointer and of the
    // index field, the information asked directly.
    if (!elements::model_of(obj, &m)) return nullptr;
    if (VRXgetattrinfo(m, nm.text, &inf[0], &inf[1], &inf[2]) != 0)
      return raise_no_attribute(obj, attrname);
  } else {
    if (!info(obj, attrname, inf)) return nullptr;
    // Left null on the general route and read after the checks below, which can run Python code;
    // the exact handles have it already.
    m = nullptr;
  }
  const int vt = inf[0], ot = inf[1];
  int model = is_model(obj);
  if (model < 0) return nullptr;
  int ci = -1;
  if (!model) {
    if (!element_state(obj, &ci)) return nullptr;
    int other = other_kind(obj, ot);
    if (other < 0) return nullptr;
    // The attribute exists but for another kind of object, which to the user is the same as not
    // having it.
    if (other) return raise_no_attribute(obj, attrname);
  }
  if (kind < 0 && !elements::model_of(obj, &m)) return nullptr;
  int rc;
  switch (vt) {
    case 0: {
      // Only the element call is offered for characters, so a character attribute on a model is
      // refused.
      if (model) return raise_value_type(attrname);
      char c = 0;
      if ((rc = VRXgetcharattrelement(m, nm.text, ci, &c))) return raise_solver_text(obj);
      return char_value(c);
    }
    case 1: {
      int v = 0;
      rc = model ? VRXgetintattr(m, nm.text, &v) : VRXgetintattrelement(m, nm.text, ci, &v);
      if (rc) return raise_solver_text(obj);
      return PyLong_FromLong(v);
    }
    case 2: {
      InfinityMap map;
      // Loaded ahead of the solver call so that a broken VRX fails before anything is read.
      if (!map.load()) return nullptr;
      double v = 0;
      rc = model ? VRXgetdblattr(m, nm.text, &v) : VRXgetdblattrelement(m, nm.text, ci, &v);
      if (rc) return raise_solver_text(obj);
      return PyFloat_FromDouble(map(v));
    }
    case 3: {
      char *s = nullptr;
      // The text stays the solver's: it is only copied by decode and not freed here. A null
      // pointer reads as the empty string.
      rc = model ? VRXgetstrattr(m, nm.text, &s) : VRXgetstrattrelement(m, nm.text, ci, &s);
      if (rc) return raise_solver_text(obj);
      return decode(s);
    }
    default:
      return raise_value_type(attrname);
  }
}

PyObject *get_list(PyObject *obj, PyObject *attrname, PyObject *vtype, PyObject *inputlist) {
  Name nm;
  if (!encode(attrname, nm)) return nullptr;
  Py_ssize_t n;
  if (!length32(inputlist, &n)) return nullptr;
  Buffer<int> ind;
  if (!ind.alloc(n) || !fill_indices(inputlist, n, ind.p)) return nullptr;
  // No information is asked about the attribute, so the caller's type code decides which solver
  // function runs. A code outside 0 to 3 arrives as -1 and is refused there.
  return get_list_at(obj, attrname, value_type_code(vtype), ind.p, n);
}

// What a list call checks first: the attribute name encoded, the count
// within the library's int.
static bool list_call_name(PyObject *attrname, Py_ssize_t n, Name &nm) {
  if (!encode(attrname, nm)) return false;
  if (n > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  return true;
}

PyObject *get_list_at(PyObject *obj, PyObject *attrname, int vt, const int *indices,
                      Py_ssize_t n) {
  Name nm;
  if (!list_call_name(attrname, n, nm)) return nullptr;
  // The solver functions take a non-const pointer, hence the cast; the same is done in the other
  // list calls.
  int *const ind_p = const_cast<int *>(indices);
  if (vt < 0 || vt > 3) return raise_value_type(attrname);
  VRXmodel *m;
  // Only the character and string branches use m. The two number branches go through
  // read_numbers_at, which reads the model itself.
  if ((vt == 0 || vt == 3) && !elements::model_of(obj, &m)) return nullptr;
  const int len = static_cast<int>(n);
  Ref list;
  int rc = 0;
  // Called after the solver has answered, so a failed read makes no list. Slots not yet filled are
  // null, which the list accepts when it is released after a failure halfway.
  auto make_list = [&]() { list.reset(PyList_New(n)); return static_cast<bool>(list); };
  switch (vt) {
    case 0: {
      Buffer<char> val;
      if (!val.alloc(n)) return nullptr;
      if ((rc = VRXgetcharattrlist(m, nm.text, len, ind_p, val.p))) break;
      if (!make_list()) return nullptr;
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *v = char_value(val.p[i]);
        if (!v) return nullptr;
        PyList_SET_ITEM(list.get(), i, v);
      }
      return list.release();
    }
    case 1: {
      Buffer<int> val;
      if (!val.alloc(n) || !read_numbers_at(obj, attrname, vt, indices, n, val.p)) return nullptr;
      if (!make_list()) return nullptr;
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *v = PyLong_FromLong(val.p[i]);
        if (!v) return nullptr;
        PyList_SET_ITEM(list.get(), i, v);
      }
      return list.release();
    }
    case 2: {
      Buffer<double> val;
      if (!val.alloc(n) || !read_numbers_at(obj, attrname, vt, indices, n, val.p)) return nullptr;
      if (!make_list()) return nullptr;
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *v = PyFloat_FromDouble(val.p[i]);
        if (!v) return nullptr;
        PyList_SET_ITEM(list.get(), i, v);
      }
      return list.release();
    }
    default: {
      Buffer<char *> val;
      if (!val.alloc(n)) return nullptr;
      if ((rc = VRXgetstrattrlist(m, nm.text, len, ind_p, val.p))) break;
      if (!make_list()) return nullptr;
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *v = decode(val.p[i]);
        if (!v) return nullptr;
        PyList_SET_ITEM(list.get(), i, v);
      }
      return list.release();
    }
  }
  // Reached only by the breaks above, where rc is nonzero; successful branches have returned their
  // list.
  return raise_velrix(rc, obj);
}

namespace {

// One list call of `get` for the n indices into `val`; false with the
// library's error raised.
template <class T>
bool list_read(PyObject *obj, PyObject *attrname, const int *indices, Py_ssize_t n,
               int (*get)(VRXmodel *, const char *, int, int *, T *), Buffer<T> &val) {
  Name nm;
  if (!list_call_name(attrname, n, nm)) return false;
  VRXmodel *m;
  if (!elements::model_of(obj, &m) || !val.alloc(n)) return false;
  // T ties the buffer to the solver function, so an element type that does not match the function
  // fails to compile.
  const int rc = get(m, nm.text, static_cast<int>(n), const_cast<int *>(indices), val.p);
  if (rc) {
    raise_velrix(rc, obj);
    return false;
  }
  return true;
}

}  // namespace

bool read_chars_at(PyObject *obj, PyObject *attrname, const int *indices, Py_ssize_t n,
                   Py_UCS4 *values) {
  Buffer<char> val;
  if (!list_read(obj, attrname, indices, n, VRXgetcharattrlist, val)) return false;
  // values needs room for n entries and is written only after the read succeeded. The cast keeps
  // bytes above 127 from turning into huge code points.
  for (Py_ssize_t i = 0; i < n; ++i) values[i] = static_cast<unsigned char>(val.p[i]);
  return true;
}

bool read_texts_at(PyObject *obj, PyObject *attrname, const int *indices, Py_ssize_t n,
                   PyObject **cells) {
  Buffer<char *> val;
  if (!list_read(obj, attrname, indices, n, VRXgetstrattrlist, val)) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v = decode(val.p[i]);
    if (!v) return false;
    // Each cell owns its reference or is null. The new text is stored before the old is released,
    // because the release can run code that looks at the array. A failed decode leaves the earlier
    // cells replaced and the later ones untouched, all still valid.
    PyObject *old = cells[i];
    cells[i] = v;
    Py_XDECREF(old);
  }
  return true;
}

bool read_numbers_at(PyObject *obj, PyObject *attrname, int vt, const int *indices,
                     Py_ssize_t n, void *values) {
  Name nm;
  if (!list_call_name(attrname, n, nm)) return false;
  // values is untyped, so vt must match the array: int for 1, double for 2, with room for n
  // entries.
  if (vt != 1 && vt != 2) return raise_value_type(attrname);
  InfinityMap map;
  if (vt == 2 && !map.load()) return false;
  VRXmodel *m;
  if (!elements::model_of(obj, &m)) return false;
  int *const ind_p = const_cast<int *>(indices);
  const int len = static_cast<int>(n);
  int rc;
  if (vt == 1) {
    rc = VRXgetintattrlist(m, nm.text, len, ind_p, static_cast<int *>(values));
  } else {
    double *d = static_cast<double *>(values);
    rc = VRXgetdblattrlist(m, nm.text, len, ind_p, d);
    // map's rule with its two values held in locals: a loop without
    // branches the compiler can run over several values at once.
    const double inf = map.inf, undef = map.undef;
    if (!rc)
      for (Py_ssize_t i = 0; i < n; ++i) {
        const double v = d[i];
        // The undefined marker comes first here too, for the same reason as in InfinityMap, and
        // each value is rewritten in its place.
        d[i] = v == undef ? v : v >= inf ? HUGE_VAL : v <= -inf ? -HUGE_VAL : v;
      }
  }
  if (rc) raise_velrix(rc, obj);
  return rc == 0;
}

bool write_numbers_at(PyObject *obj, PyObject *attrname, int vt, const int *indices,
                      Py_ssize_t n, const void *values) {
  Name nm;
  if (!list_call_name(attrname, n, nm)) return false;
  // Unlike the read, nothing is mapped here: doubles must already carry VRX's finite values, as
  // write_double and map_infinities produce them.
  if (vt != 1 && vt != 2) return raise_value_type(attrname);
  VRXmodel *m;
  if (!elements::model_of(obj, &m)) return false;
  int *const ind_p = const_cast<int *>(indices);
  const int len = static_cast<int>(n);
  const int rc =
      vt == 1 ? VRXsetintattrlist(m, nm.text, len, ind_p, static_cast<int *>(const_cast<void *>(values)))
              : VRXsetdblattrlist(m, nm.text, len, ind_p,
                                  static_cast<double *>(const_cast<void *>(values)));
  if (rc) return raise_solver_text(obj);
  return true;
}

// Gives 1 for a value that converts to a double, 0 for one that does not, and -1 with an exception
// set.
int is_scalar(PyObject *value) {
  if (is_original(names().isscalar)) {
    if (PyFloat_CheckExact(value) || PyLong_CheckExact(value)) {
      if (PyFloat_CheckExact(value)) return 1;
      double d = PyLong_AsDouble(value);
      // An int too large for a double, such as 10**400, counts as no scalar. The error test is
      // needed because -1.0 is also a valid result.
      if (d == -1.0 && PyErr_Occurred()) return clear_expected(PyExc_OverflowError) ? 0 : -1;
      return 1;
    }
    // Tries the conversion itself, so objects with __float__ pass, and so does text such as 1.5;
    // set converts the value separately afterwards.
    Ref f(PyNumber_Float(value));
    if (f) return 1;
    return clear_expected(PyExc_Exception) ? 0 : -1;
  }
  PyObject *fn = elements::global_now(names().isscalar);
  Ref r(fn ? PyObject_Vectorcall(fn, &value, 1, nullptr) : nullptr);
  int t = r ? PyObject_IsTrue(r.get()) : -1;
  // An ordinary exception from a replacement function counts as not scalar, as it does on the
  // direct route.
  if (t < 0) return clear_expected(PyExc_Exception) ? 0 : -1;
  return t;
}

// Writes one value. The type of newval is checked against the attribute's value type first, so a
// wrong type raises a message naming the attribute and the solver is not called.
bool set(PyObject *obj, PyObject *attrname, PyObject *newval) {
  Name nm;
  if (!encode(attrname, nm)) return false;
  int inf[3];
  if (!info(obj, attrname, inf)) return false;
  const int vt = inf[0], ot = inf[1], settable = inf[2];
  int model = is_model(obj);
  if (model < 0) return false;
  int ci = -1;
  if (!model) {
    if (!element_state(obj, &ci)) return false;
    int other = other_kind(obj, ot);
    if (other < 0) return false;
    if (other) return raise_no_attribute(obj, attrname);
    // The flag is checked for elements only; for a model the solver decides and its message is
    // raised below.
    if (settable == 0) return raise_text(attrname, "cannot be set");
  }
  int rc;
  switch (vt) {
    case 0: {
      if (model) return raise_value_type(attrname);
      if (!PyUnicode_Check(newval)) return raise_text(attrname, "takes character value");
      if (PyUnicode_GET_LENGTH(newval) == 0) {
        PyErr_SetString(PyExc_IndexError, "string index out of range");
        return false;
      }
      const char c = static_cast<char>(PyUnicode_READ_CHAR(newval, 0) & 0xFF);
      VRXmodel *m;
      if (!elements::model_of(obj, &m)) return false;
      rc = VRXsetcharattrelement(m, nm.text, ci, c);
      break;
    }
    case 1: {
      if (!PyLong_Check(newval)) return raise_text(attrname, "takes integer value");
      VRXmodel *m;
      int v;
      if (!elements::model_of(obj, &m) || !to_int32(newval, &v)) return false;
      rc = model ? VRXsetintattr(m, nm.text, v) : VRXsetintattrelement(m, nm.text, ci, v);
      break;
    }
    case 2: {
      // Asked before converting so that an unsuitable value gets the attribute's own message
      // instead of a general conversion error.
      const int scalar = is_scalar(newval);
      if (scalar == 0) return raise_text(attrname, "takes double value");
      if (scalar < 0) return false;
      VRXmodel *m;
      double v;
      if (!elements::model_of(obj, &m) || !write_double(newval, &v)) return false;
      rc = model ? VRXsetdblattr(m, nm.text, v) : VRXsetdblattrelement(m, nm.text, ci, v);
      break;
    }
    case 3: {
      if (!PyUnicode_Check(newval)) return raise_text(attrname, "takes string value");
      // Must live to the end of this case, since the solver call reads value.text.
      Name value;
      VRXmodel *m;
      if (!text::solver_text(newval, "attribute value", value.holder, &value.text) ||
          !elements::model_of(obj, &m))
        return false;
      rc = model ? VRXsetstrattr(m, nm.text, value.text)
                 : VRXsetstrattrelement(m, nm.text, ci, value.text);
      break;
    }
    default:
      return raise_value_type(attrname);
  }
  if (rc) return raise_solver_text(obj);
  return true;
}

bool set_list(PyObject *obj, PyObject *attrname, PyObject *vtype, PyObject *indlist,
              PyObject *newval) {
  Name nm;
  if (!encode(attrname, nm)) return false;
  Py_ssize_t n;
  if (!length32(indlist, &n)) return false;
  Buffer<int> ind;
  if (!ind.alloc(n) || !fill_indices(indlist, n, ind.p)) return false;
  // As with get_list, the type code is taken from the caller and an unusable one is refused in the
  // function called.
  return set_list_at(obj, attrname, value_type_code(vtype), ind.p, n, newval);
}

bool set_list_at(PyObject *obj, PyObject *attrname, int vt, const int *indices, Py_ssize_t n,
                 PyObject *newval) {
  Name nm;
  if (!list_call_name(attrname, n, nm)) return false;
  int *const ind_p = const_cast<int *>(indices);
  if (vt < 0 || vt > 3) return raise_value_type(attrname);
  const int len = static_cast<int>(n);
  VRXmodel *m;
  int rc;
  switch (vt) {
    case 0: {
      Buffer<char> val;
      if (!val.alloc(n)) return false;
      for (Py_ssize_t i = 0; i < n; ++i) {
        // Values are matched to indices by position: extra ones are ignored, and too few raise
        // IndexError before the solver is called.
        Ref item(item_at(newval, i));
        if (!item || !one_char(item.get(), val.p + i)) return false;
      }
      // The model pointer is read after the conversions, which can run Python code, and so is
      // current when the call is made.
      if (!elements::model_of(obj, &m)) return false;
      rc = VRXsetcharattrlist(m, nm.text, len, ind_p, val.p);
      break;
    }
    case 1: {
      Buffer<int> val;
      if (!val.alloc(n)) return false;
      for (Py_ssize_t i = 0; i < n; ++i) {
        Ref item(item_at(newval, i));
        if (!item || !to_int32(item.get(), val.p + i)) return false;
      }
      return write_numbers_at(obj, attrname, vt, indices, n, val.p);
    }
    case 2: {
      Buffer<double> val;
      if (!val.alloc(n)) return false;
      for (Py_ssize_t i = 0; i < n; ++i) {
        Ref item(item_at(newval, i));
        if (!item || !write_double(item.get(), val.p + i)) return false;
      }
      return write_numbers_at(obj, attrname, vt, indices, n, val.p);
    }
    default: {
      Buffer<char *> val;
      if (!val.alloc(n)) return false;
      // Owns the bytes objects that val points into, so it must outlive the solver call.
      Ref encoded(PyList_New(0));
      Ref it(encoded ? PyObject_GetIter(newval) : nullptr);
      if (!it) return false;
      // The whole iterable is encoded, even past n, so a bad item after the last index still fails
      // the call.
      while (Ref item{PyIter_Next(it.get())}) {
        Ref b(to_bytes(item.get()));
        if (!b || PyList_Append(encoded.get(), b.get()) < 0) return false;
      }
      // PyIter_Next returns null both at the end and on an error; this tells them apart.
      if (PyErr_Occurred()) return false;
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (i >= PyList_GET_SIZE(encoded.get())) {
          PyErr_SetString(PyExc_IndexError, "list index out of range");
          return false;
        }
        PyObject *b = PyList_GET_ITEM(encoded.get(), i);
        // PyBytes_AS_STRING does not check its argument, so the type has to be certain before the
        // macros below.
        if (!PyBytes_Check(b)) {
          PyErr_Format(PyExc_TypeError, "_stringtobytes() gave %.200s, not bytes",
                       Py_TYPE(b)->tp_name);
          return false;
        }
        if (!checked_text(PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b))) return false;
        val.p[i] = PyBytes_AS_STRING(b);
      }
      if (!elements::model_of(obj, &m)) return false;
      rc = VRXsetstrattrlist(m, nm.text, len, ind_p, val.p);
      break;
    }
  }
  if (rc) return raise_solver_text(obj);
  return true;
}

// Checks the kind of object but not the state of the element, so a handle that is still pending or
// already removed passes; no index is needed for the call.
bool prefetch(PyObject *obj, PyObject *attrname) {
  Name nm;
  if (!encode(attrname, nm)) return false;
  int inf[3];
  if (!info(obj, attrname, inf)) return false;
  int model = is_model(obj);
  if (model < 0) return false;
  if (!model) {
    int other = other_kind(obj, inf[1]);
    if (other < 0) return false;
    if (other) return raise_no_attribute(obj, attrname);
  }
  VRXmodel *m;
  if (!elements::model_of(obj, &m)) return false;
  if (VRXprefetchattr(m, nm.text)) return raise_solver_text(obj);
  return true;
}

// The solver error text of an object: best effort, so an ordinary failure
// to read its fields gives the empty text; anything else propagates.
PyObject *errormsg(PyObject *obj) {
  Ref cm(PyObject_GetAttr(obj, names().cmodel));
  if (cm) {
    VRXmodel *m;
    // A capsule that was found but cannot be unpacked is an error. Only a missing field leads on
    // to the environment, and then to the empty text.
    if (!get_ptr(cm.get(), &m)) return nullptr;
    return _get_model_errormsg_string(m);
  }
  if (!clear_expected(PyExc_Exception)) return nullptr;
  Ref ce(PyObject_GetAttr(obj, names().cenv));
  if (ce) {
    VRXenv *e;
    if (!get_ptr(ce.get(), &e)) return nullptr;
    return _get_env_errormsg_string(e);
  }
  if (!clear_expected(PyExc_Exception)) return nullptr;
  return PyUnicode_FromString("");
}

PyObject *names_of(PyObject *cmodel, PyObject *type) {
  VRXmodel *m;
  if (!get_ptr(cmodel, &m)) return nullptr;
  Ref list(PyList_New(0));
  if (!list) return nullptr;
  const int count = VRXgetnumattributes(m);
  for (int i = 0; i < count; ++i) {
    char *s = nullptr;
    // An attribute the solver cannot name or describe is left out, so the listing goes on without
    // it.
    if (VRXgetattrname(m, i, &s) != 0 || !s) continue;
    int ot = 0;
    if (VRXgetattrinfo(m, s, nullptr, &ot, nullptr) != 0) continue;
    Ref code(PyLong_FromLong(ot));
    if (!code) return nullptr;
    // Compared as Python objects, so type may be anything equal to the int code.
    int eq = PyObject_RichCompareBool(code.get(), type, Py_EQ);
    if (eq < 0) return nullptr;
    if (!eq) continue;
    Ref name(decode(s));
    if (!name || PyList_Append(list.get(), name.get()) < 0) return nullptr;
  }
  return list.release();
}

PyObject *dir_listing(PyObject *obj, PyObject *cmodel, int type) {
  // Asks the class, not the object: PyObject_Dir on obj would call its own __dir__. The instance's
  // names are added from its dictionary below, and the set removes names found twice.
  Ref all(PyObject_Dir(reinterpret_cast<PyObject *>(Py_TYPE(obj))));
  Ref dict(all ? PyObject_GenericGetDict(obj, nullptr) : nullptr);
  Ref set(dict ? PySet_New(all.get()) : nullptr);
  if (!set || !set_update(set.get(), dict.get())) return nullptr;
  // Without a model capsule the listing holds just the Python names.
  if (cmodel) {
    Ref code(PyLong_FromLong(type));
    Ref attrs;
    if (code && is_original(names().attrlist)) {
      attrs.reset(names_of(cmodel, code.get()));
    } else if (code) {
      PyObject *fn = elements::global_now(names().attrlist);
      PyObject *args[] = {cmodel, code.get()};
      if (fn) attrs.reset(PyObject_Vectorcall(fn, args, 2, nullptr));
      else if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name '_attrlist' is not defined");
    }
    if (!attrs || !set_update(set.get(), attrs.get())) return nullptr;
  }
  Ref list(PySequence_List(set.get()));
  if (!list || PyList_Sort(list.get()) < 0) return nullptr;
  return list.release();
}

}  // namespace vz::attr
