// Data files.  Text formats, one element per line, "#" starting a comment:
//   .sol   name value            (the solution X; read back as start values)
//   .mst   name value            (start values: X when a solution exists)
//   .hnt   name value priority   (VarHintVal, VarHintPri)
//   .ord   name priority         (BranchPriority)
//   .bas   MPS basis layout: XU/XL column row, UL/LL column
//   .attr  kind attribute name value  (kind Var or Constr; settable values)
//   .json  the JSON solution (VRXgetjsonsolution), written only
//   .prm   parameters of the model's environment
//   .ilp   the IIS (IISConstr, IISLB, IISUB, ...) as an LP file
// An element without a name is written as C<j> (variables) or R<i> (rows),
// and such a name reads back to that element when no element is named so.
#include "files/datafiles.hpp"

#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "attr/attr_access.hpp"
#include "files/model/extlines.hpp"
#include "files/formats.hpp"
#include "files/store_bridge.hpp"
#include "files/textio.hpp"
#include "store/model.hpp"

namespace vrx::files {

namespace {

constexpr double kUndefined = 1e101;

int attr(VRXmodel *m, const char *name) {
  int id = -1;
  lookup_attr(m, name, -1, true, id);
  return id;
}

// Element names as the data files write them.
std::vector<std::string> element_names(VRXmodel *m, bool vars) {
  const int n = vars ? m->n.vars : m->n.rows;
  const int id = attr(m, vars ? "VarName" : "ConstrName");
  std::vector<std::string> out(n);
  for (int k = 0; k < n; ++k) {
    AttrValue v;
    if (read_attr(m, id, k, v) == 0) out[k] = v.s;
    bool blank = out[k].empty();
    for (char c : out[k]) if (std::isspace(static_cast<unsigned char>(c))) blank = true;
    if (blank) {
      out[k].assign(1, vars ? 'C' : 'R');
      out[k] += std::to_string(k);
    }
  }
  return out;
}

struct NameIndex {
  std::unordered_map<std::string, int> map;
  explicit NameIndex(const std::vector<std::string> &names) {
    for (std::size_t k = 0; k < names.size(); ++k) map.emplace(names[k], static_cast<int>(k));
  }
  int find(std::string_view n) const {
    auto it = map.find(std::string(n));
    return it == map.end() ? -1 : it->second;
  }
};

// One pending attribute write, checked before any is made.
struct Write {
  int id, idx;
  AttrValue v;
};

constexpr int kStop = -1;  // from a line's handler: the file ends here

// Calls each(line number, tokens) for every line of the file that holds
// tokens ('#' starts a comment), as the file is read.  The first code other
// than 0 that each returns ends the reading (kStop: as if the file ended);
// a file that cannot be read gives VRX_ERROR_FILE_READ with its text.
template <class Each>
int each_line(VRXmodel *m, const std::string &name, Each each) {
  LineSource src;
  std::string err;
  if (!src.open(name, err)) return model_fail(m, VRX_ERROR_FILE_READ, err);
  std::string_view line;
  while (src.next(line)) {
    const auto hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    const auto t = split_blanks(line);
    if (t.empty()) continue;
    if (int rc = each(src.lineno(), t)) return rc == kStop ? 0 : rc;
  }
  return src.error() ? model_fail(m, VRX_ERROR_FILE_READ, src.error_text()) : 0;
}

int read_fail(VRXmodel *m, const std::string &name, int line, const std::string &what) {
  return model_fail(m, VRX_ERROR_FILE_READ,
                    "Error reading '" + name + "' at line " + std::to_string(line) +
                        ": expected " + what);
}

int apply(VRXmodel *m, const std::vector<Write> &w, int unknown, const std::string &first,
          const std::string &name) {
  for (const Write &x : w)
    if (int rc = check_write(m, x.id, x.idx, x.v)) return rc;
  for (const Write &x : w) queue_write(m, x.id, x.idx, x.v);
  if (unknown > 0)
    VRXmsg(m->env, ("Ignored " + std::to_string(unknown) + " unknown name" +
                    (unknown > 1 ? "s" : "") + " in '" + name + "' (first: '" + first + "')")
                       .c_str());
  return 0;
}

// .sol, .mst, .hnt, .ord, .attr
int read_values(VRXmodel *m, const std::string &name, const std::string &kind) {
  const NameIndex vars(element_names(m, true));
  std::unique_ptr<NameIndex> rows;
  std::vector<Write> w;
  int unknown = 0;
  std::string first;
  auto miss = [&](std::string_view n) {
    if (!unknown++) first = std::string(n);
  };
  const int rc = each_line(m, name, [&](int ln, const std::vector<std::string_view> &t) -> int {
    if (kind == "attr") {
      if (t.size() != 4) return read_fail(m, name, ln, "'Var' or 'Constr', an attribute, a name and a value");
      const bool isvar = t[0] == "Var";
      if (!isvar && t[0] != "Constr") return read_fail(m, name, ln, "'Var' or 'Constr'");
      int id = -1;
      if (lookup_attr(m, std::string(t[1]).c_str(), -1, true, id))
        return read_fail(m, name, ln, "a known element attribute instead of '" + std::string(t[1]) + "'");
      if (!rows && !isvar) rows = std::make_unique<NameIndex>(element_names(m, false));
      const int k = isvar ? vars.find(t[2]) : rows->find(t[2]);
      double v;
      if (!parse_double(t[3], v)) return read_fail(m, name, ln, "a number");
      if (k < 0) {
        miss(t[2]);
        return 0;
      }
      AttrValue a;
      a.d = v;
      a.i = static_cast<int>(v);
      a.c = static_cast<char>(v);
      w.push_back(Write{id, k, a});
      return 0;
    }
    const std::size_t want = kind == "hnt" ? 3 : 2;
    if (t.size() != want)
      return read_fail(m, name, ln, kind == "hnt" ? "a name, a value and a priority" : "a name and a value");
    double v, p = 0;
    if (!parse_double(t[1], v) || (want == 3 && !parse_double(t[2], p)))
      return read_fail(m, name, ln, "a number");
    const int j = vars.find(t[0]);
    if (j < 0) {
      miss(t[0]);
      return 0;
    }
    AttrValue a;
    if (kind == "ord") {
      if (v != static_cast<int>(v)) return read_fail(m, name, ln, "an integer priority");
      a.i = static_cast<int>(v);
      w.push_back(Write{attr(m, "BranchPriority"), j, a});
    } else if (kind == "hnt") {
      a.d = v;
      w.push_back(Write{attr(m, "VarHintVal"), j, a});
      AttrValue b;
      if (p != static_cast<int>(p)) return read_fail(m, name, ln, "an integer priority");
      b.i = static_cast<int>(p);
      w.push_back(Write{attr(m, "VarHintPri"), j, b});
    } else {
      a.d = v;
      w.push_back(Write{attr(m, "Start"), j, a});
    }
    return 0;
  });
  return rc ? rc : apply(m, w, unknown, first, name);
}

int read_basis(VRXmodel *m, const std::string &name) {
  const NameIndex vars(element_names(m, true)), rows(element_names(m, false));
  std::vector<int> vb(m->n.vars, -1), cb(m->n.rows, 0);
  int unknown = 0, last = 1;
  std::string first;
  bool ended = false;
  const int rc = each_line(m, name, [&](int ln, const std::vector<std::string_view> &t) -> int {
    last = ln;
    if (t[0] == "NAME") return 0;
    if (t[0] == "ENDATA") {
      ended = true;
      return kStop;
    }
    const std::string_view k = t[0];
    const bool pair = k == "XU" || k == "XL";
    if (!pair && k != "UL" && k != "LL" && k != "BS")
      return read_fail(m, name, ln, "XU, XL, UL, LL or BS instead of '" + std::string(k) + "'");
    if (t.size() != (pair ? 3u : 2u))
      return read_fail(m, name, ln, pair ? "a column and a row name" : "a column name");
    const int j = vars.find(t[1]);
    const int i = pair ? rows.find(t[2]) : 0;
    if (j < 0 || i < 0) {
      if (!unknown++) first = std::string(j < 0 ? t[1] : t[2]);
      return 0;
    }
    if (pair) {
      vb[j] = 0;
      cb[i] = k == "XU" ? -2 : -1;
    } else {
      vb[j] = k == "UL" ? -2 : k == "LL" ? -1 : 0;
    }
    return 0;
  });
  if (rc) return rc;
  if (!ended) return read_fail(m, name, last, "ENDATA");
  std::vector<Write> w;
  const int vid = attr(m, "VBasis"), cid = attr(m, "CBasis");
  for (int j = 0; j < m->n.vars; ++j) { AttrValue a; a.i = vb[j]; w.push_back(Write{vid, j, a}); }
  for (int i = 0; i < m->n.rows; ++i) { AttrValue a; a.i = cb[i]; w.push_back(Write{cid, i, a}); }
  return apply(m, w, unknown, first, name);
}

// Reads one element value of every variable; false (with the model's text)
// when the value is not available.
int column(VRXmodel *m, const char *a, std::vector<AttrValue> &out, int n) {
  const int id = attr(m, a);
  out.resize(n);
  for (int k = 0; k < n; ++k)
    if (int rc = read_attr(m, id, k, out[k])) return rc;
  return 0;
}

int write_values(VRXmodel *m, const std::string &name, const std::string &kind) {
  const int n = m->n.vars;
  const auto names = element_names(m, true);
  std::vector<AttrValue> a, b;
  OutFile f;
  std::string err;
  if (kind == "sol" || kind == "mst") {
    if (n > 0 || m->sol.present) {
      if (int rc = column(m, "X", a, n)) {
        if (kind == "sol") return rc;
        if (int rc2 = column(m, "Start", a, n)) return rc2;
      }
    }
    if (!f.open(name, err)) return model_fail(m, VRX_ERROR_FILE_WRITE, err);
    if (kind == "sol") {
      AttrValue o;
      int oid = -1;
      lookup_attr(m, "ObjVal", -1, false, oid);
      f.put("# Solution for model ");
      f.put(m->s.modelname);
      f.put('\n');
      if (read_attr(m, oid, -1, o) == 0) f.put("# Objective value = "), f.num(o.d), f.put('\n');
    } else {
      f.put("# MIP start\n");
    }
    for (int j = 0; j < n; ++j) {
      if (a[j].d >= kUndefined) continue;
      f.put(names[j]);
      f.put(' ');
      f.num(a[j].d);
      f.put('\n');
    }
  } else if (kind == "hnt") {
    if (int rc = column(m, "VarHintVal", a, n)) return rc;
    if (int rc = column(m, "VarHintPri", b, n)) return rc;
    if (!f.open(name, err)) return model_fail(m, VRX_ERROR_FILE_WRITE, err);
    f.put("# Hints: name value priority\n");
    for (int j = 0; j < n; ++j) {
      if (a[j].d >= kUndefined) continue;
      f.put(names[j]);
      f.put(' ');
      f.num(a[j].d);
      f.put(' ');
      f.num(b[j].i);
      f.put('\n');
    }
  } else {  // ord
    if (int rc = column(m, "BranchPriority", a, n)) return rc;
    if (!f.open(name, err)) return model_fail(m, VRX_ERROR_FILE_WRITE, err);
    f.put("# Branching priorities\n");
    for (int j = 0; j < n; ++j) {
      if (a[j].i == 0) continue;
      f.put(names[j]);
      f.put(' ');
      f.num(a[j].i);
      f.put('\n');
    }
  }
  return f.commit(err) ? 0 : model_fail(m, VRX_ERROR_FILE_WRITE, err);
}

int write_attr(VRXmodel *m, const std::string &name) {
  struct Item { const char *kind, *attr; bool isdbl; };
  static const Item items[] = {
      {"Var", "Start", true}, {"Var", "VarHintVal", true}, {"Var", "VarHintPri", false},
      {"Var", "BranchPriority", false}, {"Var", "Partition", false}, {"Var", "PStart", true},
      {"Constr", "Lazy", false}, {"Constr", "DStart", true}};
  const auto vn = element_names(m, true), rn = element_names(m, false);
  OutFile f;
  std::string err;
  if (!f.open(name, err)) return model_fail(m, VRX_ERROR_FILE_WRITE, err);
  f.put("# Element attributes: kind attribute name value\n");
  for (const Item &it : items) {
    const bool isvar = it.kind[0] == 'V';
    const int id = attr(m, it.attr), n = isvar ? m->n.vars : m->n.rows;
    for (int k = 0; k < n; ++k) {
      AttrValue v;
      if (read_attr(m, id, k, v)) break;
      if (it.isdbl ? v.d >= kUndefined : v.i == 0) continue;
      f.put(it.kind);
      f.put(' ');
      f.put(it.attr);
      f.put(' ');
      f.put(isvar ? vn[k] : rn[k]);
      f.put(' ');
      if (it.isdbl) f.num(v.d); else f.num(v.i);
      f.put('\n');
    }
  }
  return f.commit(err) ? 0 : model_fail(m, VRX_ERROR_FILE_WRITE, err);
}

int write_basis(VRXmodel *m, const std::string &name) {
  std::vector<AttrValue> vb, cb;
  if (int rc = column(m, "VBasis", vb, m->n.vars)) return rc;
  {
    const int id = attr(m, "CBasis");
    cb.resize(m->n.rows);
    for (int i = 0; i < m->n.rows; ++i)
      if (int rc = read_attr(m, id, i, cb[i])) return rc;
  }
  const auto vn = element_names(m, true), rn = element_names(m, false);
  OutFile f;
  std::string err;
  if (!f.open(name, err)) return model_fail(m, VRX_ERROR_FILE_WRITE, err);
  f.put("NAME ");
  f.put(m->s.modelname.empty() ? std::string("model") : m->s.modelname);
  f.put(" Basis\n");
  std::size_t r = 0;  // next nonbasic row to pair with a basic column
  auto next_row = [&]() {
    while (r < cb.size() && cb[r].i == 0) ++r;
    return r < cb.size() ? static_cast<int>(r++) : -1;
  };
  for (int j = 0; j < m->n.vars; ++j) {
    const int s = vb[j].i;
    if (s == 0) {
      const int i = next_row();
      if (i < 0) {
        f.put(" BS "), f.put(vn[j]), f.put('\n');
        continue;
      }
      f.put(cb[i].i == -2 ? " XU " : " XL ");
      f.put(vn[j]);
      f.put(' ');
      f.put(rn[i]);
      f.put('\n');
    } else if (s == -2) {
      f.put(" UL "), f.put(vn[j]), f.put('\n');
    } else {
      f.put(" LL "), f.put(vn[j]), f.put('\n');
    }
  }
  f.put("ENDATA\n");
  return f.commit(err) ? 0 : model_fail(m, VRX_ERROR_FILE_WRITE, err);
}

int write_json(VRXmodel *m, const std::string &name) {
  char *json = nullptr;
  if (int rc = VRXgetjsonsolution(m, &json)) return rc;
  OutFile f;
  std::string err;
  const bool ok = f.open(name, err);
  if (ok) f.put(json), f.put('\n');
  VRXfree(json);
  if (!ok || !f.commit(err)) return model_fail(m, VRX_ERROR_FILE_WRITE, err);
  return 0;
}

// The IIS as a model: its rows, its bounds (others infinite) and the
// columns they use; no objective.
int write_ilp(VRXmodel *m, const std::string &name) {
  ModelData d = snapshot(m);
  auto flags = [&](const char *a, int n, std::vector<int> &out) -> int {
    const int id = attr(m, a);
    out.resize(n);
    for (int k = 0; k < n; ++k) {
      AttrValue v;
      if (int rc = read_attr(m, id, k, v)) return rc;
      out[k] = v.i;
    }
    return 0;
  };
  std::vector<int> ic, ilb, iub, isos, iq, ig;
  int minimal = -1;
  AttrValue mv;
  lookup_attr(m, "IISMinimal", -1, false, minimal);
  if (minimal < 0 || read_attr(m, minimal, -1, mv) ||
      flags("IISConstr", static_cast<int>(d.rows.size()), ic) ||
      flags("IISLB", d.ncols(), ilb) || flags("IISUB", d.ncols(), iub) ||
      flags("IISSOS", static_cast<int>(d.sos.size()), isos) ||
      flags("IISQConstr", static_cast<int>(d.qrows.size()), iq) ||
      flags("IISGenConstr", static_cast<int>(d.gens.size()), ig)) {
    return model_fail(m, VRX_ERROR_DATA_NOT_AVAILABLE,
                      "No IIS available: compute one before writing an .ilp file");
  }
  ModelData out;
  out.name = d.name;
  std::vector<int> newcol(d.ncols(), -1);
  std::vector<char> used(d.ncols(), 0);
  for (std::size_t i = 0; i < d.rows.size(); ++i)
    if (ic[i]) for (const LinTerm &t : d.rows[i].terms) used[t.idx] = 1;
  for (std::size_t k = 0; k < d.qrows.size(); ++k)
    if (iq[k]) {
      for (const LinTerm &t : d.qrows[k].lin) used[t.idx] = 1;
      for (const QuadTerm &t : d.qrows[k].quad) used[t.row] = used[t.col] = 1;
    }
  for (std::size_t k = 0; k < d.sos.size(); ++k)
    if (isos[k]) for (int j : d.sos[k].ind) used[j] = 1;
  for (std::size_t k = 0; k < d.gens.size(); ++k)
    if (ig[k]) {
      const DGen &g = d.gens[k];
      if (g.var1 >= 0) used[g.var1] = 1;
      if (g.var2 >= 0) used[g.var2] = 1;
      for (int j : g.vars) used[j] = 1;
    }
  for (int j = 0; j < d.ncols(); ++j) {
    if (!used[j] && !ilb[j] && !iub[j]) continue;
    newcol[j] = out.ncols();
    out.add_col(0.0, ilb[j] ? d.lb[j] : -kFileInf, iub[j] ? d.ub[j] : kFileInf, d.vtype[j],
                d.colnames[j].empty() ? "C" + std::to_string(j) : d.colnames[j]);
  }
  auto remap = [&](std::vector<LinTerm> &t) { for (LinTerm &x : t) x.idx = newcol[x.idx]; };
  for (std::size_t i = 0; i < d.rows.size(); ++i)
    if (ic[i]) {
      DRow r = d.rows[i];
      remap(r.terms);
      if (r.name.empty()) r.name = "R" + std::to_string(i);
      out.rows.push_back(std::move(r));
    }
  for (std::size_t k = 0; k < d.qrows.size(); ++k)
    if (iq[k]) {
      DQRow q = d.qrows[k];
      remap(q.lin);
      for (QuadTerm &t : q.quad) t.row = newcol[t.row], t.col = newcol[t.col];
      out.qrows.push_back(std::move(q));
    }
  for (std::size_t k = 0; k < d.sos.size(); ++k)
    if (isos[k]) {
      DSos s = d.sos[k];
      for (int &j : s.ind) j = newcol[j];
      out.sos.push_back(std::move(s));
    }
  for (std::size_t k = 0; k < d.gens.size(); ++k)
    if (ig[k]) {
      DGen g = d.gens[k];
      if (g.var1 >= 0) g.var1 = newcol[g.var1];
      if (g.var2 >= 0) g.var2 = newcol[g.var2];
      for (int &j : g.vars) j = newcol[j];
      out.gens.push_back(std::move(g));
    }
  std::string err;
  return write_lp(out, name, false, err) ? 0 : model_fail(m, VRX_ERROR_FILE_WRITE, err);
}

}  // namespace

int write_data_file(VRXmodel *m, const std::string &name, const std::string &kind) {
  if (kind == "sol" || kind == "mst" || kind == "hnt" || kind == "ord") return write_values(m, name, kind);
  if (kind == "attr") return write_attr(m, name);
  if (kind == "bas") return write_basis(m, name);
  if (kind == "json") return write_json(m, name);
  if (kind == "ilp") return write_ilp(m, name);
  if (kind == "prm") {
    if (int rc = VRXwriteparams(m->env, name.c_str()))
      return model_fail(m, rc, VRXgeterrormsg(m->env));
    return 0;
  }
  return kNoSuchKind;
}

int read_data_file(VRXmodel *m, const std::string &name, const std::string &kind) {
  if (kind == "sol" || kind == "mst" || kind == "hnt" || kind == "ord" || kind == "attr")
    return read_values(m, name, kind);
  if (kind == "bas") return read_basis(m, name);
  if (kind == "prm") {
    if (int rc = VRXreadparams(m->env, name.c_str()))
      return model_fail(m, rc, VRXgeterrormsg(m->env));
    return 0;
  }
  if (kind == "json" || kind == "ilp")
    return model_fail(m, VRX_ERROR_FILE_READ,
                      "Files of kind '." + kind + "' are written only; '" + name + "' cannot be read");
  return kNoSuchKind;
}

// SolFiles: each new incumbent of a solve as `<stem>_<k>.sol` (k from 0),
// in the form of a .sol file.  The names are taken now; the writer runs on
// the solver's threads and never throws (a file that cannot be written is
// skipped).
std::function<void(const double *, double)> incumbent_writer(VRXmodel *m, const std::string &stem) {
  struct Writer {
    std::vector<std::string> names;
    std::string stem, model;
    std::mutex mu;
    int count = 0;
  };
  auto w = std::make_shared<Writer>();
  w->names = element_names(m, true);
  w->stem = stem;
  w->model = m->s.modelname;
  return [w](const double *x, double obj) noexcept {
    try {
      std::lock_guard<std::mutex> hold(w->mu);
      OutFile f;
      std::string err;
      if (!f.open(w->stem + "_" + std::to_string(w->count++) + ".sol", err)) return;
      f.put("# Solution for model ");
      f.put(w->model);
      f.put("\n# Objective value = ");
      f.num(obj);
      f.put('\n');
      for (std::size_t j = 0; j < w->names.size(); ++j) {
        f.put(w->names[j]);
        f.put(' ');
        f.num(x[j] + 0.0);  // no "-0"
        f.put('\n');
      }
      f.commit(err);
    } catch (...) {
    }
  };
}

}  // namespace vrx::files
