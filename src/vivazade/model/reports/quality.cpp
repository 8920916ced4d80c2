// Model.printQuality: the largest violations of the current solution, each
// with the element where it occurs when that can be named; and
// Model._getConstrName, the name of a combined constraint index.
#include "model/reports/message.hpp"
#include "model/life/model.hpp"
#include "model/life/services.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz::model::reports {

namespace {

// Prints the largest violations of a solution, read as model attributes, and adds the name of the
// variable or constraint where each occurs. printquality_m writes the heading and branches on
// IsMIP: mip_branch prints single values, continuous_branch unscaled and scaled pairs. Both send
// rows through vio_line, which gets the name from suffix; for constraint indices that span several
// kinds, suffix calls self._getConstrName. A failed read of a required attribute ends the report,
// while failures in the dual and complementarity values or in a name go to swallow, and the report
// continues if it clears them.
const char printquality_doc[] =
    "ROUTINE:\n"
    "  printQuality()\n\n"
    "PURPOSE:\n"
    "  Print solution quality statistics.\n\n"
    "ARGUMENTS:\n"
    "  None.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  model.optimize()\n"
    "  model.printQuality()\n";

// Fetches the full list for each lookup and subscripts it the Python way, so index stays a Python
// object and a failed lookup comes back as an empty Ref with the error set.
Ref item_of(PyObject *self, const char *list_method, PyObject *index) {
  Ref list(PyObject_CallMethod(self, list_method, nullptr));
  return Ref(list ? PyObject_GetItem(list.get(), index) : nullptr);
}

// The element's name when it is not empty, else prefix + str(pos).
Ref named_or(PyObject *elem, const char *attr, const char *prefix, PyObject *pos) {
  Ref name(PyObject_GetAttrString(elem, attr));
  if (!name) return Ref();
  int t = PyObject_IsTrue(name.get());
  if (t < 0) return Ref();
  if (t) return name;
  // pos is the position within the element's own kind, not the combined index: prefix QC and
  // position 2 give QC2.
  return Ref(PyUnicode_FromFormat("%s%S", prefix, pos));
}

// Resolves a combined index by walking the kinds in the order linear, quadratic, SOS, general, and
// taking off each count that the index reaches. With 10 linear and 4 quadratic constraints, index
// 12 is not below 10, becomes 2, is below 4 and so means quadratic constraint 2. The order of the
// table defines the numbering and must not change.
Ref constr_name(PyObject *self, PyObject *index) {
  Ref idx = Ref::borrow(index);
  struct Kind {
    const char *count, *list, *attr, *prefix;
  };
  const Kind kinds[] = {{"NumConstrs", "getConstrs", "ConstrName", "R"},
                        {"NumQConstrs", "getQConstrs", "QCName", "QC"},
                        {"NumSOS", nullptr, nullptr, "SOS"}};
  for (const Kind &k : kinds) {
    Ref n = read(self, k.count);
    int below = n ? PyObject_RichCompareBool(idx.get(), n.get(), Py_LT) : -1;
    if (below < 0) return Ref();
    if (below) {
      // The SOS entry has no list method, so its label is always made from the prefix and the
      // position.
      if (!k.list) return Ref(PyUnicode_FromFormat("%s%S", k.prefix, idx.get()));
      Ref elem = item_of(self, k.list, idx.get());
      return elem ? named_or(elem.get(), k.attr, k.prefix, idx.get()) : Ref();
    }
    idx.reset(PyNumber_Subtract(idx.get(), n.get()));
    if (!idx) return Ref();
  }
  // What remains is a position among the general constraints. No count is compared here, so only
  // the subscript itself can reject an index that is too large.
  Ref elem = item_of(self, "getGenConstrs", idx.get());
  return elem ? named_or(elem.get(), "GenConstrName", "GC", idx.get()) : Ref();
}

PyObject *getconstrname_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_getConstrName", {"self", "index"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return constr_name(a[0], a[1]).release();
}

// " (name)" of the element where a violation occurs; empty when it cannot
// be found.  Only Exception subclasses are dropped.
bool suffix(PyObject *self, const char *list_method, const char *index_attr,
            const char *name_attr, bool combined, Ref &out) {
  // Set before the lookups, so the caller has a string to append even when no name is found.
  out.reset(PyUnicode_FromString(""));
  if (!out) return false;
  Ref name;
  Ref index = read(self, index_attr);
  if (index) {
    if (combined) {
      // Called on the object by name, so an override in a subclass takes effect.
      Ref n(PyObject_CallMethod(self, "_getConstrName", "O", index.get()));
      name = n;
    } else {
      Ref elem = item_of(self, list_method, index.get());
      if (elem) name.reset(PyObject_GetAttrString(elem.get(), name_attr));
    }
  }
  // The tuple around name keeps the % operator from unpacking a name that happens to be a tuple
  // itself.
  Ref text = name ? print::format(" (%s)", Ref(PyTuple_Pack(1, name.get())).get()) : Ref();
  if (text) {
    out = text;
    return true;
  }
  // Failed steps above arrive here with their error pending. True lets vio_line print the line
  // without a name; false makes it stop and pass the error on.
  return swallow();
}

// "    <label> : %.8e" (+ " / %.8e") + suffix when the value is above 0.
bool vio_line(PyObject *self, const char *label, int width, PyObject *val, PyObject *scaled,
              const char *list_method, const char *index_attr, const char *name_attr,
              bool combined) {
  // When combined is true, list_method and name_attr are not used and may be null.
  Ref lab(PyUnicode_FromString(label));
  Ref padded(lab ? PyObject_CallMethod(lab.get(), "ljust", "i", width) : nullptr);
  // scaled being null or not decides both the tuple size and the format below; the two must agree.
  Ref t(padded ? (scaled ? PyTuple_Pack(3, padded.get(), val, scaled)
                         : PyTuple_Pack(2, padded.get(), val))
               : nullptr);
  Ref line = t ? print::format(scaled ? "    %s : %.8e / %.8e" : "    %s : %.8e", t.get())
               : Ref();
  if (!line) return false;
  // A violation of 0 has no place to name, so the index attribute is not read and the line ends
  // after the number.
  int pos = greater(val, 0);
  if (pos < 0) return false;
  if (pos) {
    Ref suf;
    if (!suffix(self, list_method, index_attr, name_attr, combined, suf)) return false;
    line.reset(PyUnicode_Concat(line.get(), suf.get()));
    if (!line) return false;
  }
  return print::say(self, line.get());
}

// Replaces the pending exception (an Exception subclass) by
// VelrixError(0, text), keeping the old one as its context.
PyObject *replace_error(const char *text) {
  // An exception outside Exception, such as KeyboardInterrupt, stays pending unchanged.
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
  PyObject *et, *ev, *tb;
  // The fetch clears the error indicator and hands over the references. Normalizing turns ev into
  // an exception instance, which is needed to attach a traceback and to serve as a context.
  PyErr_Fetch(&et, &ev, &tb);
  PyErr_NormalizeException(&et, &ev, &tb);
  if (tb) PyException_SetTraceback(ev, tb);
  Py_XDECREF(et);
  Py_XDECREF(tb);
  // The new error is raised and at once fetched again, since the context has to be set on its
  // instance.
  raise_velrix(0, text);
  PyObject *nt, *nv, *ntb;
  PyErr_Fetch(&nt, &nv, &ntb);
  PyErr_NormalizeException(&nt, &nv, &ntb);
  if (nv && ev) PyException_SetContext(nv, ev);  // steals ev
  else Py_XDECREF(ev);
  PyErr_Restore(nt, nv, ntb);
  return nullptr;
}

const char kNoSolution[] = "No solution information available";

PyObject *mip_branch(PyObject *self) {
  Ref count = read(self, "SolCount");
  if (!count) return nullptr;
  Ref zero(PyLong_FromLong(0));
  int none_found = zero ? PyObject_RichCompareBool(count.get(), zero.get(), Py_EQ) : -1;
  if (none_found < 0) return nullptr;
  // Ends the report before a violation attribute is read.
  if (none_found) return raise_velrix(0, kNoSolution);
  Ref bound = read(self, "BoundVio");
  Ref constr = bound ? read(self, "ConstrVio") : Ref();
  Ref integ = constr ? read(self, "IntVio") : Ref();
  // The three values are read before the first row goes out, so a failed read leaves no partial
  // table. The || chain then prints the rows in order and stops at the first failure.
  if (!integ || !print::say(self, "  Maximum violation:") ||
      !vio_line(self, "Bound", 11, bound.get(), nullptr, "getVars", "BoundVioIndex", "varName",
                false) ||
      !vio_line(self, "Constraint", 11, constr.get(), nullptr, nullptr, "ConstrVioIndex",
                nullptr, true) ||
      !vio_line(self, "Integrality", 11, integ.get(), nullptr, "getVars", "IntVioIndex",
                "varName", false))
    return nullptr;
  return none();
}

PyObject *continuous_branch(PyObject *self) {
  Ref bound = read(self, "BoundVio");
  Ref bounds = bound ? read(self, "BoundSVio") : Ref();
  Ref constr = bounds ? read(self, "ConstrVio") : Ref();
  Ref constrs = constr ? read(self, "ConstrSVio") : Ref();
  // There is no SolCount test on this branch: a failed read of one of these four attributes is
  // itself reported as a missing solution.
  if (!constrs) return replace_error(kNoSolution);
  Ref dual = read(self, "DualVio");
  Ref duals = dual ? read(self, "DualSVio") : Ref();
  if (!duals) {
    if (!swallow()) return nullptr;
    // -1 marks the dual part as absent, also when only DualSVio failed. has_dual is then 0, and
    // the empty duals is never used.
    dual.reset(PyFloat_FromDouble(-1.0));
    if (!dual) return nullptr;
  }
  Ref compl_ = read(self, "ComplVio");
  if (!compl_) {
    if (!swallow()) return nullptr;
    // 0 lies below the 1e-12 threshold further down, so the complementarity row is left out.
    compl_.reset(PyFloat_FromDouble(0.0));
    if (!compl_) return nullptr;
  }
  if (!print::say(self, "  Maximum violation (unscaled/scaled):") ||
      !vio_line(self, "Bound", 15, bound.get(), bounds.get(), "getVars", "BoundVioIndex",
                "varName", false) ||
      !vio_line(self, "Constraint", 15, constr.get(), constrs.get(), nullptr, "ConstrVioIndex",
                nullptr, true))
    return nullptr;
  // A dual violation of 0 is still above -1 and gets its row.
  int has_dual = greater(dual.get(), -1.0);
  if (has_dual < 0) return nullptr;
  if (has_dual && !vio_line(self, "Dual", 15, dual.get(), duals.get(), "getConstrs",
                            "DualVioIndex", "constrName", false))
    return nullptr;
  // Values up to 1e-12 print no row at all, unlike the bound and constraint rows, which appear
  // even at 0.
  int has_compl = greater(compl_.get(), 1e-12);
  if (has_compl < 0) return nullptr;
  if (has_compl) {
    Ref lab(PyUnicode_FromString("Complementarity"));
    Ref padded(lab ? PyObject_CallMethod(lab.get(), "ljust", "i", 15) : nullptr);
    Ref t(padded ? PyTuple_Pack(2, padded.get(), compl_.get()) : nullptr);
    Ref line = t ? print::format("    %s : %.8e", t.get()) : Ref();
    if (!line) return nullptr;
    int pos = greater(compl_.get(), 0);
    if (pos < 0) return nullptr;
    if (pos) {
      Ref index = read(self, "ComplVioIndex");
      Ref elem = index ? item_of(self, "getVars", index.get()) : Ref();
      Ref name = elem ? Ref(PyObject_GetAttrString(elem.get(), "varName")) : Ref();
      Ref s = name ? Ref(PyObject_Str(name.get())) : Ref();
      // The blanks fill the place of the scaled value that this row lacks, to bring the name into
      // line with those of the rows above.
      Ref suf = s ? Ref(PyUnicode_FromFormat("%s (%U)", "                 ", s.get())) : Ref();
      if (suf) {
        line.reset(PyUnicode_Concat(line.get(), suf.get()));
        if (!line) return nullptr;
      } else if (!swallow()) {
        return nullptr;
      }
    }
    if (!print::say(self, line.get())) return nullptr;
  }
  return none();
}

PyObject *printquality_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("printQuality", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  VRXmodel *m;
  if (!live_ptr(self, &m) || !print::say(self, "")) return nullptr;
  Ref name = report_name(self);
  Ref t(name ? PyTuple_Pack(1, name.get()) : nullptr);
  if (!t || !print::sayf(self, "Solution quality statistics for model %s :", t.get()))
    return nullptr;
  Ref ismip = read(self, "IsMIP");
  Ref one(PyLong_FromLong(1));
  // Python equality, so True counts as 1 here.
  int mip = ismip && one ? PyObject_RichCompareBool(ismip.get(), one.get(), Py_EQ) : -1;
  if (mip < 0) return nullptr;
  return mip ? mip_branch(self) : continuous_branch(self);
}

PyMethodDef printquality_def = VZ_METHOD("printQuality", printquality_m, printquality_doc);
PyMethodDef getconstrname_def = VZ_METHOD("_getConstrName", getconstrname_m, nullptr);

}  // namespace

void add_quality_members(ClassBuilder &cls) {
  cls.method(&printquality_def).method(&getconstrname_def);
}

}  // namespace vz::model::reports
