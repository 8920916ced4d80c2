// Free MPS writer.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "files/formats.hpp"
#include "files/model/write_shared.hpp"

namespace vrx::files {

namespace {

// Writes a model as free MPS text, in an order that declares names before they are used: rows,
// columns, sides, bounds, quadratic parts, then sets and the extra sections. write_mps settles the
// names and turns the row-wise terms into column-wise entries before it opens the file. Linear
// rows come first in the shared row numbering and quadratic rows follow. write_rows and
// write_sides both rely on row_type(), since the side written in RHS depends on the letter given
// in ROWS.
constexpr double kInf = kFileInf;

// N, the semi-integer type, counts as integer and S does not, so the markers tell the two apart
// when both are written as SC.
bool is_int(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// The tag carries the indentation and, for RHS and RNG lines, the set name. An empty b leaves two
// blanks in a row, which a blank-separated reading takes as one gap.
void entry(OutFile &f, const char *tag, const std::string &a, const std::string &b, double v) {
  f.put(tag);
  f.put(a);
  f.put(' ');
  f.put(b);
  f.put(' ');
  f.num(v);
  f.put('\n');
}

void bound(OutFile &f, const char *type, const std::string &col) {
  f.put(' ');
  f.put(type);
  f.put(" BND ");
  f.put(col);
  f.put('\n');
}

void bound(OutFile &f, const char *type, const std::string &col, double v) {
  f.put(' ');
  f.put(type);
  f.put(" BND ");
  f.put(col);
  f.put(' ');
  f.num(v);
  f.put('\n');
}

// A two-sided row is an L row (upper side and width) or, when that would
// not give the lower side back exactly, an E row (lower side and width).
char row_type(const DRow &r) {
  if (r.ranged()) {
    // With no finite upper side, the row is a plain G row on its lower side and gets no range.
    if (r.rhs >= kInf) return 'G';
    const double w = r.rhs - r.lo;
    // Sides 6 and 10 have width 4, and 10 - 4 gives 6 back, so L is used. With sides 1e-20 and 1
    // the width rounds to 1: 1 - 1 loses the lower side, while 1e-20 + 1 gives 1, so E is used.
    return (r.rhs - w != r.lo && r.lo + w == r.rhs) ? 'E' : 'L';
  }
  return r.sense == '<' ? 'L' : r.sense == '>' ? 'G' : 'E';
}

// Column-wise entries of the linear rows and the linear parts of the
// quadratic rows (rows numbered as in MpsNames::rows).
struct ColumnEntries {
  // Column j owns the entries from beg[j] up to beg[j + 1], so there is one more element than
  // columns.
  std::vector<std::size_t> beg;
  std::vector<int> row;
  std::vector<double> val;
};

ColumnEntries column_entries(const ModelData &d) {
  const int nc = d.ncols();
  const int nr = static_cast<int>(d.rows.size());
  const int nq = static_cast<int>(d.qrows.size());
  ColumnEntries e;
  e.beg.assign(nc + 1, 0);
  // Counts are stored one place up, so the running sum turns them into starts: counts 2, 0, 1 give
  // 0, 2, 2, 3.
  for (const DRow &r : d.rows) for (const LinTerm &t : r.terms) ++e.beg[t.idx + 1];
  for (const DQRow &r : d.qrows) for (const LinTerm &t : r.lin) ++e.beg[t.idx + 1];
  for (int j = 0; j < nc; ++j) e.beg[j + 1] += e.beg[j];
  e.row.resize(e.beg[nc]);
  e.val.resize(e.beg[nc]);
  // The next free place in each column; beg itself must stay unchanged for the reader of the
  // result. Filling row by row leaves each column sorted by row number.
  std::vector<std::size_t> pos(e.beg.begin(), e.beg.end() - 1);
  for (int i = 0; i < nr; ++i)
    for (const LinTerm &t : d.rows[i].terms) {
      e.row[pos[t.idx]] = i;
      e.val[pos[t.idx]++] = t.val;
    }
  for (int k = 0; k < nq; ++k)
    for (const LinTerm &t : d.qrows[k].lin) {
      e.row[pos[t.idx]] = nr + k;
      e.val[pos[t.idx]++] = t.val;
    }
  return e;
}

void write_rows(OutFile &f, const ModelData &d, const ElementNames &n, const std::string &obj) {
  const int nr = static_cast<int>(d.rows.size());
  // The objective comes first because the first N row is taken as the objective.
  f.put("ROWS\n N  ");
  f.put(obj);
  f.put('\n');
  for (int i = 0; i < nr; ++i) {
    f.put(' ');
    f.put(row_type(d.rows[i]));
    f.put("  ");
    f.put(n.rows[i]);
    f.put('\n');
  }
  for (std::size_t k = 0; k < d.qrows.size(); ++k) {
    const char s = d.qrows[k].sense;
    f.put(s == '<' ? " L  " : s == '>' ? " G  " : " E  ");
    f.put(n.rows[nr + k]);
    f.put('\n');
  }
}

void write_columns(OutFile &f, const ModelData &d, const ElementNames &n, const std::string &obj,
                   const ColumnEntries &e) {
  f.put("COLUMNS\n");
  bool marker = false;
  int markers = 0;
  for (int j = 0; j < d.ncols(); ++j) {
    // A marker is written only where the integer status changes, so neighbouring integer columns
    // share one pair.
    if (is_int(d.vtype[j]) != marker) {
      marker = !marker;
      f.put("    MARKER");
      f.num(markers++);
      f.put(marker ? " 'MARKER' 'INTORG'\n" : " 'MARKER' 'INTEND'\n");
    }
    bool any = false;
    if (d.obj[j] != 0.0) {
      entry(f, "    ", n.cols[j], obj, d.obj[j]);
      any = true;
    }
    for (std::size_t k = e.beg[j]; k < e.beg[j + 1]; ++k) {
      entry(f, "    ", n.cols[j], n.rows[e.row[k]], e.val[k]);
      any = true;
    }
    // A column without entries would never be declared, so it gets a zero objective coefficient;
    // this also keeps the column order.
    if (!any) entry(f, "    ", n.cols[j], obj, 0.0);
  }
  // Closes an integer block that reaches the last column.
  if (marker) {
    f.put("    MARKER");
    f.num(markers++);
    f.put(" 'MARKER' 'INTEND'\n");
  }
}

// RHS and RANGES.
void write_sides(OutFile &f, const ModelData &d, const ElementNames &n, const std::string &obj) {
  const int nr = static_cast<int>(d.rows.size());
  f.put("RHS\n");
  // The objective constant is the negated right-hand side of the objective.
  if (d.objcon != 0.0) entry(f, "    RHS ", obj, "", -d.objcon);
  for (int i = 0; i < nr; ++i) {
    const DRow &r = d.rows[i];
    double rhs = r.rhs;
    // G and E forms of a two-sided row carry the lower side, the L form the upper one. Zero is
    // left out below, being the default.
    if (r.ranged() && (r.rhs >= kInf || row_type(r) == 'E')) rhs = r.lo;
    if (rhs != 0.0) entry(f, "    RHS ", n.rows[i], "", rhs);
  }
  for (std::size_t k = 0; k < d.qrows.size(); ++k)
    if (d.qrows[k].rhs != 0.0) entry(f, "    RHS ", n.rows[nr + k], "", d.qrows[k].rhs);
  bool ranged = false;
  for (int i = 0; i < nr; ++i) {
    const DRow &r = d.rows[i];
    // Rows with an infinite upper side were written as G and need no width.
    if (!r.ranged() || r.rhs >= kInf) continue;
    if (!ranged) f.put("RANGES\n"), ranged = true;
    // The same difference as in row_type(), whose exactness test holds only for this width. Sides
    // 6 and 10 give an L row with RHS 10 and RNG 4.
    const double w = r.rhs - r.lo;
    entry(f, "    RNG ", n.rows[i], "", w);
  }
}

void write_bounds(OutFile &f, const ModelData &d, const std::vector<std::string> &cols) {
  f.put("BOUNDS\n");
  for (int j = 0; j < d.ncols(); ++j) {
    const double l = d.lb[j], u = d.ub[j];
    const char t = d.vtype[j];
    const std::string &c = cols[j];
    if (t == 'B') {
      // BV resets the bounds to 0 and 1, so it must come before the lines that change them.
      bound(f, "BV", c);
      if (u != 1.0) u >= kInf ? bound(f, "PL", c) : bound(f, "UP", c, u);
      if (l != 0.0) l <= -kInf ? bound(f, "MI", c) : bound(f, "LO", c, l);
    } else if (t == 'S' || t == 'N') {
      if (l != 0.0) l <= -kInf ? bound(f, "MI", c) : bound(f, "LO", c, l);
      bound(f, "SC", c, u);
    } else if (l == u) {
      bound(f, "FX", c, l);
    } else if (l <= -kInf && u >= kInf) {
      bound(f, "FR", c);
    } else {
      // MI goes before UP, so the lower bound is already settled when a negative upper bound is
      // read.
      if (l <= -kInf) bound(f, "MI", c);
      // An integer column with no upper bound gets an explicit PL, since some readers give integer
      // columns without bounds an upper bound of 1.
      if (u < kInf) bound(f, "UP", c, u);
      else if (t == 'I') bound(f, "PL", c);
      // A zero lower bound is written too when the upper bound is negative, because UP alone would
      // then be read as opening the column downwards.
      if (l > -kInf && (l != 0.0 || u < 0.0)) bound(f, "LO", c, l);
    }
  }
}

// QUADOBJ and the QCMATRIX of every quadratic row.
void write_quadratic(OutFile &f, const ModelData &d, const ElementNames &n) {
  const std::vector<std::string> &cols = n.cols;
  if (!d.qobj.empty()) {
    f.put("QUADOBJ\n");
    for (const QuadTerm &q : d.qobj) {
      const int a = std::max(q.row, q.col), b = std::min(q.row, q.col);
      // QUADOBJ is read with a factor of one half, so a diagonal 2 is written as 4, while an
      // off-diagonal value stands for both triangles and stays as it is.
      entry(f, "    ", cols[a], cols[b], a == b ? 2.0 * q.val : q.val);
    }
  }
  const std::size_t nr = d.rows.size();
  for (std::size_t k = 0; k < d.qrows.size(); ++k) {  // even an empty part: the row stays quadratic
    f.put("QCMATRIX ");
    f.put(n.rows[nr + k]);
    f.put('\n');
    for (const QuadTerm &q : d.qrows[k].quad) {
      if (q.row == q.col) {
        entry(f, "    ", cols[q.row], cols[q.col], q.val);
      } else {
        // QCMATRIX lists both triangles without the half, so a product with coefficient 3 becomes
        // two entries of 1.5.
        entry(f, "    ", cols[q.row], cols[q.col], 0.5 * q.val);
        entry(f, "    ", cols[q.col], cols[q.row], 0.5 * q.val);
      }
    }
  }
}

// SOS, then the sections of our own.
void write_extensions(OutFile &f, const ModelData &d, const ElementNames &n, bool generated) {
  if (!d.sos.empty()) {
    f.put("SOS\n");
    for (std::size_t k = 0; k < d.sos.size(); ++k) {
      const DSos &s = d.sos[k];
      // The set name is the third word, where sos_line() looks for it.
      f.put(s.type == 1 ? " S1 SOS s" : " S2 SOS s");
      f.num(static_cast<long long>(k));
      f.put(" 1\n");
      for (std::size_t m = 0; m < s.ind.size(); ++m) entry(f, "    ", n.cols[s.ind[m]], "", s.weight[m]);
    }
  }
  write_own_sections(f, d, n, generated, NameRule::kMps,
                     {"GENCONS\n", "OBJECTIVES\n", "PWLOBJ\n", "SCENARIOS\n"});
}

}  // namespace

bool write_mps(const ModelData &d, const std::string &path, bool generated, std::string &err) {
  const ElementNames names = element_names(d, generated, NameRule::kMps);
  // Adds underscores until no row has the name: with rows OBJ and _OBJ the objective becomes
  // __OBJ.
  std::string objname = "OBJ";
  while (names.usedrows.count(objname)) objname = "_" + objname;
  const ColumnEntries entries = column_entries(d);
  OutFile f;
  if (!f.open(path, err)) return false;
  f.put("NAME ");
  f.put(d.name.empty() || generated ? std::string("model") : d.name);
  f.put('\n');
  // Minimising is the MPS default, so only a maximised model needs the section.
  if (d.sense < 0) f.put("OBJSENSE\n    MAX\n");
  write_rows(f, d, names, objname);
  write_columns(f, d, names, objname, entries);
  write_sides(f, d, names, objname);
  write_bounds(f, d, names.cols);
  write_quadratic(f, d, names);
  write_extensions(f, d, names, generated);
  f.put("ENDATA\n");
  // The outcome of the whole write is the result of commit(), so a caller must not count on the
  // file before this returns true.
  return f.commit(err);
}

}  // namespace vrx::files
