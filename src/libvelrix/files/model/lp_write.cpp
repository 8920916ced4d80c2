// LP file writer.  Columns appear in index order on first use (the
// objective lists every column, with 0 where needed, when the other sections
// would not), so a file read back numbers its columns as the model does.
#include "files/formats.hpp"
#include "files/model/write_shared.hpp"

namespace vrx::files {

namespace {

constexpr double kInf = kFileInf;

// The term count is shared by linear and quadratic parts, so a line is broken by its total length
// in terms.
struct Lines {
  OutFile &f;
  int onl = 0;  // terms on the current line
  // The sign is written apart from the magnitude: -2 gives "- 2 x", and a later 3 gives " + 3 x".
  void term(double v, const std::string &name, bool first) {
    if (v < 0) f.put(first ? "-" : " -"), v = -v;
    else if (!first) f.put(" +");
    f.put(' ');
    f.num(v);
    f.put(' ');
    f.put(name);
    wrap();
  }
  // Breaks after eight terms. A further term begins with its sign, so the new line does not start
  // with a name that could be read as a keyword or label.
  void wrap() {
    if (++onl >= 8) {
      f.put("\n  ");
      onl = 0;
    }
  }
};

// Writes infinities as words, which the reader turns back into kInf with the sign applied.
void bound_num(OutFile &f, double v) {
  if (v >= kInf) f.put("+inf");
  else if (v <= -kInf) f.put("-inf");
  else f.num(v);
}

// Writes the quadratic part; obj doubles every value (read as "[ ... ] / 2").
void quad(Lines &L, const std::vector<QuadTerm> &q, const std::vector<std::string> &cols,
          bool obj, bool first) {
  OutFile &f = L.f;
  f.put(first ? "[" : " + [");
  bool one = true;
  for (const QuadTerm &t : q) {
    // A value of 3 is written as 6 in the objective, and the closing "/ 2" brings it back to 3.
    double v = obj ? 2.0 * t.val : t.val;
    if (v < 0) f.put(one ? " -" : " -"), v = -v;
    else if (!one) f.put(" +");
    f.put(' ');
    f.num(v);
    f.put(' ');
    f.put(cols[t.row]);
    if (t.row == t.col) {
      f.put(" ^ 2");
    } else {
      f.put(" * ");
      f.put(cols[t.col]);
    }
    one = false;
    L.wrap();
  }
  f.put(obj ? " ] / 2" : " ]");
}

// Replays the order in which a reader would meet the columns: objective, its quadratic terms,
// rows, quadratic rows. True means that some column would come out of turn or not at all, so the
// objective must list them. With an objective on columns 0 and 2, column 2 arrives when 1 is due,
// and the answer is true. The order here must match that of write_objective and write_rows.
bool objective_lists_all(const ModelData &d) {
  const int nc = d.ncols();
  std::vector<char> seen(nc, 0);
  int next = 0;
  bool ok = true;
  auto see = [&](int j) {
    if (!seen[j]) {
      seen[j] = 1;
      if (j != next) ok = false;
      ++next;
    }
  };
  for (int j = 0; j < nc && ok; ++j) if (d.obj[j] != 0.0) see(j);
  for (const QuadTerm &q : d.qobj) { if (!ok) break; see(q.row); see(q.col); }
  for (const DRow &r : d.rows) {
    if (!ok) break;
    for (const LinTerm &t : r.terms) see(t.idx);
    // write_rows puts the first column into an empty row, so that counts as a use of it.
    if (r.terms.empty() && nc) see(0);
  }
  for (const DQRow &r : d.qrows) {
    for (const LinTerm &t : r.lin) see(t.idx);
    for (const QuadTerm &t : r.quad) see(t.row), see(t.col);
  }
  return !(ok && next == nc);
}

void write_objective(Lines &L, const ModelData &d, const std::vector<std::string> &cols) {
  OutFile &f = L.f;
  f.put(d.sense < 0 ? "Maximize\n" : "Minimize\n");
  f.put(" obj:");
  bool first = true;
  const bool all = objective_lists_all(d);
  for (int j = 0; j < d.ncols(); ++j)
    if (d.obj[j] != 0.0 || all) {
      f.put(first ? " " : "");
      L.term(d.obj[j], cols[j], first);
      first = false;
    }
  if (!d.qobj.empty()) {
    f.put(' ');
    quad(L, d.qobj, cols, true, first);
    first = false;
  }
  // The constant comes last as a bare number, which the reader adds up as a constant because no
  // name follows it.
  if (d.objcon != 0.0) {
    double c = d.objcon;
    f.put(c < 0 ? (first ? " -" : " -") : (first ? "" : " +"));
    f.put(' ');
    f.num(c < 0 ? -c : c);
  }
  f.put('\n');
}

// A row's name, its lower side when given (a two-sided row) and its linear
// terms; false when it has no terms.
bool row_start(Lines &L, const std::string &name, const double *lower,
               const std::vector<LinTerm> &terms, const std::vector<std::string> &cols) {
  OutFile &f = L.f;
  // Each row starts on a fresh line, so the count starts again.
  L.onl = 0;
  f.put(' ');
  f.put(name);
  f.put(':');
  if (lower) {
    f.put(' ');
    bound_num(f, *lower);
    f.put(" <=");
  }
  bool one = true;
  for (const LinTerm &t : terms) {
    f.put(one ? " " : "");
    L.term(t.val, cols[t.idx], one);
    one = false;
  }
  return !one;
}

void write_rows(Lines &L, const ModelData &d, const ElementNames &n) {
  OutFile &f = L.f;
  const std::vector<std::string> &cols = n.cols;
  const int nr = static_cast<int>(d.rows.size());
  f.put("Subject To\n");
  for (int i = 0; i < nr; ++i) {
    const DRow &r = d.rows[i];
    // A ranged row with an infinite upper side is not two-sided; it is written below as ">= lo".
    const bool two_sided = r.ranged() && r.rhs < kInf;
    if (!row_start(L, n.rows[i], two_sided ? &r.lo : nullptr, r.terms, cols) && d.ncols()) {  // an empty row names the first column with 0
      f.put(" 0 ");
      f.put(cols[0]);
    }
    if (r.ranged() && r.rhs >= kInf) {
      f.put(" >= ");
      bound_num(f, r.lo);
    } else {
      f.put(r.sense == '<' ? " <= " : r.sense == '>' ? " >= " : " = ");
      bound_num(f, r.rhs);
    }
    f.put('\n');
  }
  for (std::size_t k = 0; k < d.qrows.size(); ++k) {
    const DQRow &r = d.qrows[k];
    // Quadratic rows take their names after the linear ones in the same vector, hence nr + k.
    // Without linear terms the bracket opens the row and gets no plus sign.
    const bool any = row_start(L, n.rows[nr + k], nullptr, r.lin, cols);
    f.put(' ');
    quad(L, r.quad, cols, false, !any);  // "[ ]" when empty: the row stays quadratic
    f.put(r.sense == '<' ? " <= " : r.sense == '>' ? " >= " : " = ");
    bound_num(f, r.rhs);
    f.put('\n');
  }
}

void write_bounds(OutFile &f, const ModelData &d, const std::vector<std::string> &cols) {
  f.put("Bounds\n");
  for (int j = 0; j < d.ncols(); ++j) {
    const double l = d.lb[j], u = d.ub[j];
    // Bounds equal to what the reader assumes are left out: 0 to 1 for a binary, 0 to infinity
    // otherwise.
    const double du = d.vtype[j] == 'B' ? 1.0 : kInf;
    if (l == 0.0 && u == du) continue;
    f.put(' ');
    if (l <= -kInf && u >= kInf) {
      f.put(cols[j]);
      f.put(" free\n");
    } else if (l == u) {
      f.put(cols[j]);
      f.put(" = ");
      f.num(l);
      f.put('\n');
    } else {
      // Both sides are written even if just one differs from the default, so the reader marks both
      // as given and does not fill in its own.
      bound_num(f, l);
      f.put(" <= ");
      f.put(cols[j]);
      f.put(" <= ");
      bound_num(f, u);
      f.put('\n');
    }
  }
}

// Generals, Binaries, Semi-continuous and SOS.
void write_types(OutFile &f, const ModelData &d, const std::vector<std::string> &cols) {
  // The heading waits for the first match, so a type that no column has produces no section.
  auto list = [&](const char *head, auto pick) {
    bool any = false;
    int on = 0;
    for (int j = 0; j < d.ncols(); ++j) {
      if (!pick(d.vtype[j])) continue;
      if (!any) f.put(head), any = true;
      f.put(' ');
      f.put(cols[j]);
      if (++on % 10 == 0) f.put('\n');
    }
    if (any) f.put('\n');
  };
  // An 'N' column goes into both this list and the semi-continuous one; the reader joins the two
  // flags into 'N' again.
  list("Generals\n", [](char t) { return t == 'I' || t == 'N'; });
  list("Binaries\n", [](char t) { return t == 'B'; });
  list("Semi-continuous\n", [](char t) { return t == 'S' || t == 'N'; });
  if (d.sos.empty()) return;
  f.put("SOS\n");
  for (std::size_t k = 0; k < d.sos.size(); ++k) {
    const DSos &s = d.sos[k];
    // Sets are named by position, s0, s1 and so on. Even "s1:" is not mistaken for a type, since
    // that takes two colons.
    f.put(" s");
    f.num(static_cast<long long>(k));
    f.put(s.type == 1 ? ": S1::" : ": S2::");
    for (std::size_t m = 0; m < s.ind.size(); ++m) {
      f.put(' ');
      f.put(cols[s.ind[m]]);
      f.put(':');
      f.num(s.weight[m]);
    }
    f.put('\n');
  }
}

}  // namespace

// The sections must keep this order: objective_lists_all assumes the objective comes before the
// rows, and the sections written last refer to columns and rows by names the reader must already
// know.
bool write_lp(const ModelData &d, const std::string &path, bool generated, std::string &err) {
  const ElementNames names = element_names(d, generated, NameRule::kLp);
  OutFile f;
  if (!f.open(path, err)) return false;
  Lines L{f};
  f.put("\\ LP format\n");
  if (!d.name.empty() && !generated) {
    f.put("\\ Model ");
    std::string n = d.name;
    // A line break inside the name would push its remainder out of the comment line and into the
    // model text.
    for (char &c : n) if (c == '\n' || c == '\r') c = ' ';
    f.put(n);
    f.put('\n');
  }
  write_objective(L, d, names.cols);
  write_rows(L, d, names);
  write_bounds(f, d, names.cols);
  write_types(f, d, names.cols);
  write_own_sections(f, d, names, generated, NameRule::kLp,
                     {"GenConstrs\n", "MultiObj\n", "PWLObj\n", "Scenarios\n"});
  f.put("End\n");
  return f.commit(err);
}

}  // namespace vrx::files
