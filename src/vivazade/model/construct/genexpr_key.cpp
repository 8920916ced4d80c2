// Model.__genexpr_key: the key function of Model.addConstrs, which reads a
// generator's loop values from its frame after each item.
//
// With one candidate name the key is that local's value.  With more, the
// generator's code is listed by dis and the key is the tuple of the targets
// of the loops around its yield, outer loop first, each loop's targets in
// the order they are stored.  Only those loops count: since CPython 3.12 a
// list, set or dict comprehension inside the expression is compiled into the
// generator's own code, so its loop names are locals of the generator too,
// and they are unbound again by the time the generator yields.  A generator
// with no loop around its yield keys by its locals in the order the listing
// first mentions them.
#include <string>
#include <string_view>
#include <vector>

#include "model/construct/construct.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::model::construct {

namespace {

// key(frame, names, single): the loop value, or the tuple of the values.
PyObject *read_key(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "_genexpr_key_read() takes 3 arguments");
    return nullptr;
  }
  Ref locals(PyObject_GetAttrString(args[0], "f_locals"));
  if (!locals) return nullptr;
  if (args[2] == Py_True) {
    if (args[1] == Py_None) {  // no candidate name: myvars[0] of an empty tuple
      PyErr_SetString(PyExc_IndexError, "tuple index out of range");
      return nullptr;
    }
    return PyObject_GetItem(locals.get(), args[1]);
  }
  const Py_ssize_t n = PyList_GET_SIZE(args[1]);
  Ref out(PyTuple_New(n));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v = PyObject_GetItem(locals.get(), PyList_GET_ITEM(args[1], i));
    if (!v) return nullptr;
    PyTuple_SET_ITEM(out.get(), i, v);
  }
  return out.release();
}

PyMethodDef read_key_def = {"_genexpr_key_read",
                            reinterpret_cast<PyCFunction>(
                                reinterpret_cast<void (*)(void)>(read_key)),
                            METH_FASTCALL, nullptr};

// The code's disassembly as one text; sys.stdout is restored on every path
// of the fallback for a dis without the file argument.
PyObject *listing(PyObject *code) {
  Ref dis(global("dis"));
  Ref sio(dis ? global("VRXStringIO") : Ref());
  Ref buf(sio ? PyObject_CallNoArgs(sio.get()) : nullptr);
  Ref fn(buf ? PyObject_GetAttrString(dis.get(), "disassemble") : nullptr);
  if (!fn) return nullptr;
  PyObject *cargs[] = {code, buf.get()};
  Ref kw(Py_BuildValue("(s)", "file"));
  Ref r(kw ? PyObject_Vectorcall(fn.get(), cargs, 1, kw.get()) : nullptr);
  if (!r) {
    if (!vz::clear_expected(PyExc_TypeError)) return nullptr;
    Ref sys(PyImport_ImportModule("sys"));
    Ref kept(sys ? PyObject_GetAttrString(sys.get(), "stdout") : nullptr);
    if (!kept || PyObject_SetAttrString(sys.get(), "stdout", buf.get()) < 0) return nullptr;
    r.reset(PyObject_CallOneArg(fn.get(), code));
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    const int restored = PyObject_SetAttrString(sys.get(), "stdout", kept.get());
    if (t) {
      PyErr_Restore(t, v, tb);
      return nullptr;
    }
    if (restored < 0) return nullptr;
  }
  Ref text(PyObject_CallMethod(buf.get(), "getvalue", nullptr));
  Ref closed(text ? PyObject_CallMethod(buf.get(), "close", nullptr) : nullptr);
  return closed ? text.release() : nullptr;
}

// One instruction of a listing: where jumps name it (its offset, or its
// label such as "L3"), its operation, and the text inside the parentheses
// that close its line ("i", "i, j", "to L7"; empty when there are none).
struct Op {
  std::string_view at, name, arg;
};

bool is_opname(std::string_view t) {
  if (t.size() < 2 || t[0] < 'A' || t[0] > 'Z') return false;
  for (char ch : t)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

// The instructions of a listing, up to its exception table.  A line reads
// [line number] [">>"] [offset | label":"] OPNAME [argument ["(" text ")"]].
std::vector<Op> parse(std::string_view text) {
  std::vector<Op> ops;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (line.find("ExceptionTable:") != std::string_view::npos) break;
    std::string_view prev, rest = line;
    Op op;
    while (!rest.empty()) {
      const size_t b = rest.find_first_not_of(' ');
      if (b == std::string_view::npos) break;
      rest.remove_prefix(b);
      const std::string_view tok = rest.substr(0, rest.find(' '));
      rest.remove_prefix(tok.size());
      if (is_opname(tok)) {
        op.name = tok;
        op.at = prev.substr(0, prev.size() - (!prev.empty() && prev.back() == ':'));
        break;
      }
      prev = tok;
    }
    if (op.name.empty()) continue;
    const size_t open = rest.rfind('(');
    if (!rest.empty() && rest.back() == ')' && open != std::string_view::npos)
      op.arg = rest.substr(open + 1, rest.size() - open - 2);
    ops.push_back(op);
  }
  return ops;
}

// The names of "a, b" in order.
void split_names(std::string_view arg, std::vector<std::string_view> &out) {
  while (!arg.empty()) {
    const size_t comma = arg.find(", ");
    out.push_back(arg.substr(0, comma));
    arg = comma == std::string_view::npos ? std::string_view() : arg.substr(comma + 2);
  }
}

// The targets of the loops whose bodies hold a yield, outer loop first: the
// locals stored right after each such FOR_ITER (through any unpacking).
std::vector<std::string_view> loop_targets(const std::vector<Op> &ops) {
  std::vector<std::string_view> names;
  for (size_t f = 0; f < ops.size(); ++f) {
    if (ops[f].name != "FOR_ITER" || ops[f].arg.substr(0, 3) != "to ") continue;
    const std::string_view to = ops[f].arg.substr(3);
    size_t end = f + 1;
    while (end < ops.size() && ops[end].at != to) ++end;
    bool around_yield = false;
    for (size_t y = f + 1; y < end && !around_yield; ++y) around_yield = ops[y].name == "YIELD_VALUE";
    if (end == ops.size() || !around_yield) continue;
    for (size_t k = f + 1; k < end; ++k) {
      const std::string_view n = ops[k].name;
      if (n == "UNPACK_SEQUENCE" || n == "UNPACK_EX") continue;
      if (n == "STORE_FAST" || n == "STORE_DEREF" || n == "STORE_FAST_STORE_FAST") {
        split_names(ops[k].arg, names);
        continue;
      }
      if (n == "STORE_FAST_LOAD_FAST") {  // stores its first name, then loads
        std::vector<std::string_view> pair;
        split_names(ops[k].arg, pair);
        if (!pair.empty()) names.push_back(pair[0]);
      }
      break;
    }
  }
  return names;
}

// The names of `myvars` that the listing's lines first mention, in that
// order; a line adding at most one name and MAKE_CELL lines skipped.
PyObject *mention_order(PyObject *lines, PyObject *myvars) {
  Ref pending(PySequence_List(myvars));
  Ref order(pending ? PyList_New(0) : nullptr);
  Ref endings(order ? PyList_New(0) : nullptr);  // one "(name)" per pending name
  if (!endings) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pending.get()); ++i) {
    Ref e(PyUnicode_FromFormat("(%U)", PyList_GET_ITEM(pending.get(), i)));
    if (!e || PyList_Append(endings.get(), e.get()) < 0) return nullptr;
  }
  for (Py_ssize_t l = 0; l < PyList_GET_SIZE(lines); ++l) {
    PyObject *line = PyList_GET_ITEM(lines, l);
    int cellmake = PyUnicode_Contains(line, interned("MAKE_CELL"));
    if (cellmake < 0) return nullptr;
    if (cellmake) continue;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pending.get()); ++i) {
      PyObject *ending = PyList_GET_ITEM(endings.get(), i);
      Py_ssize_t m = PyUnicode_Tailmatch(line, ending, 0, PY_SSIZE_T_MAX, 1);
      if (m < 0) return nullptr;
      if (m) {
        if (PyList_Append(order.get(), PyList_GET_ITEM(pending.get(), i)) < 0 ||
            PySequence_DelItem(pending.get(), i) < 0 || PySequence_DelItem(endings.get(), i) < 0)
          return nullptr;
        break;
      }
    }
  }
  return order.release();
}

// The key's names in order: the loop targets that are names of `myvars`,
// each once (`single` when there is one), else the mention order.
PyObject *key_names(PyObject *code, PyObject *myvars, bool *single) {
  Ref text(listing(code));
  if (!text) return nullptr;
  Py_ssize_t size = 0;
  const char *utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (!utf8) return nullptr;
  const std::vector<Op> ops = parse(std::string_view(utf8, static_cast<size_t>(size)));
  Ref order(PyList_New(0));
  if (!order) return nullptr;
  for (std::string_view n : loop_targets(ops)) {
    Ref name(PyUnicode_FromStringAndSize(n.data(), static_cast<Py_ssize_t>(n.size())));
    if (!name) return nullptr;
    const int known = PySequence_Contains(myvars, name.get());
    const int seen = known > 0 ? PySequence_Contains(order.get(), name.get()) : 0;
    if (known < 0 || seen < 0) return nullptr;
    if (known && !seen && PyList_Append(order.get(), name.get()) < 0) return nullptr;
  }
  *single = PyList_GET_SIZE(order.get()) == 1;
  if (PyList_GET_SIZE(order.get()) > 0) return order.release();
  Ref lines(PyUnicode_Split(text.get(), interned("\n"), -1));
  return lines ? mention_order(lines.get(), myvars) : nullptr;
}

PyObject *genexpr_key(PyObject *x) {
  Ref f(PyObject_GetAttrString(x, "gi_frame"));
  Ref c(f ? PyObject_GetAttrString(f.get(), "f_code") : nullptr);
  Ref cell(c ? PyObject_GetAttrString(c.get(), "co_cellvars") : nullptr);
  Ref varnames(cell ? PyObject_GetAttrString(c.get(), "co_varnames") : nullptr);
  if (!varnames) return nullptr;
  Ref rest(PySequence_GetSlice(varnames.get(), 1, PY_SSIZE_T_MAX));
  Ref myvars(rest ? PyNumber_Add(cell.get(), rest.get()) : nullptr);
  if (!myvars) return nullptr;
  if (f.get() == Py_None) {
    PyErr_SetString(PyExc_AttributeError, "'NoneType' object has no attribute 'f_code'");
    return nullptr;
  }
  Ref functools(PyImport_ImportModule("functools"));
  Ref partial(functools ? PyObject_GetAttrString(functools.get(), "partial") : nullptr);
  Ref reader(partial ? make_function(&read_key_def) : Ref());
  if (!reader) return nullptr;
  const Py_ssize_t nv = PyObject_Length(myvars.get());
  if (nv < 0) return nullptr;
  if (nv <= 1) {
    Ref first = nv ? Ref(PySequence_GetItem(myvars.get(), 0)) : Ref::borrow(Py_None);
    if (!first) return nullptr;
    return PyObject_CallFunctionObjArgs(partial.get(), reader.get(), f.get(), first.get(),
                                        Py_True, nullptr);
  }
  bool single = false;
  Ref order(key_names(c.get(), myvars.get(), &single));
  if (!order) return nullptr;
  if (single)  // one loop name: its value itself, as for one local
    return PyObject_CallFunctionObjArgs(partial.get(), reader.get(), f.get(),
                                        PyList_GET_ITEM(order.get(), 0), Py_True, nullptr);
  return PyObject_CallFunctionObjArgs(partial.get(), reader.get(), f.get(), order.get(), Py_False,
                                      nullptr);
}

PyObject *genexpr_key_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__genexpr_key", {"x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return genexpr_key(a[0]);
}

}  // namespace

PyMethodDef genexpr_key_def = VZ_METHOD("__genexpr_key", genexpr_key_m, nullptr);

}  // namespace vz::model::construct
