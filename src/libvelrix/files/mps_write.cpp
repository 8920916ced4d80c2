// Free MPS writer.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "files/extlines.hpp"
#include "files/filenames.hpp"
#include "files/formats.hpp"
#include "files/textio.hpp"

namespace vrx::files {

namespace {

constexpr double kInf = kFileInf;

// Types written between the integer markers. 'N' is also semi-continuous: its integrality comes
// from the markers, its bound from an SC line.
bool is_int(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// One data line of two names and a number. Where a section needs only one name, `b` is empty and
// two blanks stand before the number, which free format reads as one separator; the tag then
// carries the set name, as in "    RHS ".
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
  // Rounding decides here. With lo = 1e-20 and rhs = 1 the width w rounds to 1, so an L row would
  // give back 1 - 1 = 0 as its lower side. An E row starts from lo and gives 1e-20 + 1 = 1, both
  // sides exact. The RHS section calls this again and must get the same answer.
  if (r.ranged()) {
    if (r.rhs >= kInf) return 'G';
    const double w = r.rhs - r.lo;
    return (r.rhs - w != r.lo && r.lo + w == r.rhs) ? 'E' : 'L';
  }
  return r.sense == '<' ? 'L' : r.sense == '>' ? 'G' : 'E';
}

}  // namespace

// Writes the model section by section, after giving every element its file name and sorting the
// row terms by column. It reads d.rows only, so bulk rows must have been turned into rows before.
// False means failure, with the reason in `err`.
bool write_mps(const ModelData &d, const std::string &path, bool generated, std::string &err) {
  const int nc = d.ncols();
  const int nr = static_cast<int>(d.rows.size());
  const int nq = static_cast<int>(d.qrows.size());
  std::unordered_set<std::string> usedc, usedr;
  const auto cols = file_names(d.colnames, "C", generated, NameRule::kMps, usedc);
  std::vector<std::string> given(nr + nq);
  for (int i = 0; i < nr; ++i) given[i] = d.rows[i].name;
  for (int k = 0; k < nq; ++k) given[nr + k] = d.qrows[k].name;
  auto rows = file_names(given, "R", generated, NameRule::kMps, usedr);
  if (generated)
    for (int k = 0; k < nq; ++k) rows[nr + k] = "QC" + std::to_string(k);
  // The objective is itself a row in the file, so its name must differ from the others: if a row
  // is called OBJ, the objective becomes _OBJ.
  std::string objname = "OBJ";
  while (usedr.count(objname)) objname = "_" + objname;

  // Column-wise entries of the linear rows and the linear parts of the
  // quadratic rows.
  std::vector<std::size_t> beg(nc + 1, 0);
  // A counting sort by column. The count of column j goes to beg[j + 1], and the running sum turns
  // counts into start places: counts 2, 0, 3 give beg = 0, 2, 2, 5, so column 1 has the empty
  // range 2 to 2.
  for (const DRow &r : d.rows) for (const LinTerm &t : r.terms) ++beg[t.idx + 1];
  for (const DQRow &r : d.qrows) for (const LinTerm &t : r.lin) ++beg[t.idx + 1];
  for (int j = 0; j < nc; ++j) beg[j + 1] += beg[j];
  std::vector<int> ent_row(beg[nc]);
  std::vector<double> ent_val(beg[nc]);
  {
    // `pos` is the next free place of each column; `beg` stays intact for the COLUMNS section.
    // Linear rows go in first, so a column's entries come out in row order.
    std::vector<std::size_t> pos(beg.begin(), beg.end() - 1);
    for (int i = 0; i < nr; ++i)
      for (const LinTerm &t : d.rows[i].terms) {
        ent_row[pos[t.idx]] = i;
        ent_val[pos[t.idx]++] = t.val;
      }
    for (int k = 0; k < nq; ++k)
      for (const LinTerm &t : d.qrows[k].lin) {
        ent_row[pos[t.idx]] = nr + k;
        ent_val[pos[t.idx]++] = t.val;
      }
  }

  OutFile f;
  if (!f.open(path, err)) return false;
  f.put("NAME ");
  f.put(d.name.empty() || generated ? std::string("model") : d.name);
  f.put('\n');
  if (d.sense < 0) f.put("OBJSENSE\n    MAX\n");
  f.put("ROWS\n N  ");
  f.put(objname);
  f.put('\n');
  for (int i = 0; i < nr; ++i) {
    f.put(' ');
    f.put(row_type(d.rows[i]));
    f.put("  ");
    f.put(rows[i]);
    f.put('\n');
  }
  for (int k = 0; k < nq; ++k) {
    const char s = d.qrows[k].sense;
    f.put(s == '<' ? " L  " : s == '>' ? " G  " : " E  ");
    f.put(rows[nr + k]);
    f.put('\n');
  }
  f.put("COLUMNS\n");
  bool marker = false;
  int markers = 0;
  for (int j = 0; j < nc; ++j) {
    // A marker is written only where the kind changes, so neighbouring integer columns share one
    // INTORG/INTEND pair.
    if (is_int(d.vtype[j]) != marker) {
      marker = !marker;
      f.put("    MARKER");
      f.num(markers++);
      f.put(marker ? " 'MARKER' 'INTORG'\n" : " 'MARKER' 'INTEND'\n");
    }
    bool any = false;
    if (d.obj[j] != 0.0) {
      entry(f, "    ", cols[j], objname, d.obj[j]);
      any = true;
    }
    for (std::size_t k = beg[j]; k < beg[j + 1]; ++k) {
      entry(f, "    ", cols[j], rows[ent_row[k]], ent_val[k]);
      any = true;
    }
    // A column exists in the file only through its entries, so an empty one gets a zero in the
    // objective.
    if (!any) entry(f, "    ", cols[j], objname, 0.0);
  }
  // Closes the integer group when the last column is in it.
  if (marker) {
    f.put("    MARKER");
    f.num(markers++);
    f.put(" 'MARKER' 'INTEND'\n");
  }
  f.put("RHS\n");
  // The objective constant is the negated right-hand side of the objective.
  if (d.objcon != 0.0) entry(f, "    RHS ", objname, "", -d.objcon);
  std::vector<double> ranges;
  for (int i = 0; i < nr; ++i) {
    const DRow &r = d.rows[i];
    double rhs = r.rhs;
    // G and E forms of a two-sided row are anchored at the lower side, the L form at the upper
    // one. This must match the letter written under ROWS.
    if (r.ranged() && (r.rhs >= kInf || row_type(r) == 'E')) rhs = r.lo;
    if (rhs != 0.0) entry(f, "    RHS ", rows[i], "", rhs);
  }
  for (int k = 0; k < nq; ++k)
    if (d.qrows[k].rhs != 0.0) entry(f, "    RHS ", rows[nr + k], "", d.qrows[k].rhs);
  bool ranged = false;
  for (int i = 0; i < nr; ++i) {
    const DRow &r = d.rows[i];
    // A row without a finite upper side was written as a plain G row and has no width.
    if (!r.ranged() || r.rhs >= kInf) continue;
    if (!ranged) f.put("RANGES\n"), ranged = true;
    const double w = r.rhs - r.lo;
    entry(f, "    RNG ", rows[i], "", w);
  }
  f.put("BOUNDS\n");
  for (int j = 0; j < nc; ++j) {
    const double l = d.lb[j], u = d.ub[j];
    const char t = d.vtype[j];
    const std::string &c = cols[j];
    if (t == 'B') {
      // BV already means 0 to 1, so only bounds that differ from these follow.
      bound(f, "BV", c);
      if (u != 1.0) u >= kInf ? bound(f, "PL", c) : bound(f, "UP", c, u);
      if (l != 0.0) l <= -kInf ? bound(f, "MI", c) : bound(f, "LO", c, l);
    } else if (t == 'S' || t == 'N') {
      // The SC line carries the upper bound; the lower one needs its own line unless it is 0.
      if (l != 0.0) l <= -kInf ? bound(f, "MI", c) : bound(f, "LO", c, l);
      bound(f, "SC", c, u);
    } else if (l == u) {
      bound(f, "FX", c, l);
    } else if (l <= -kInf && u >= kInf) {
      bound(f, "FR", c);
    } else {
      if (l <= -kInf) bound(f, "MI", c);
      // An integer column without an upper bound gets an explicit PL, because some readers give
      // integer columns between markers a default upper bound of 1. Likewise a lower bound of 0 is
      // written out when the upper one is negative, as a negative UP alone may be read as making
      // the lower bound infinite.
      if (u < kInf) bound(f, "UP", c, u);
      else if (t == 'I') bound(f, "PL", c);
      if (l > -kInf && (l != 0.0 || u < 0.0)) bound(f, "LO", c, l);
    }
  }
  if (!d.qobj.empty()) {
    f.put("QUADOBJ\n");
    for (const QuadTerm &q : d.qobj) {
      // QUADOBJ holds one triangle of Q in 1/2 x'Qx. So 3 x^2 is written as 6, while 3 x y is
      // written once as 3, its mirrored entry being implied.
      const int a = std::max(q.row, q.col), b = std::min(q.row, q.col);
      entry(f, "    ", cols[a], cols[b], a == b ? 2.0 * q.val : q.val);
    }
  }
  for (int k = 0; k < nq; ++k) {  // even an empty part: the row stays quadratic
    f.put("QCMATRIX ");
    f.put(rows[nr + k]);
    f.put('\n');
    for (const QuadTerm &q : d.qrows[k].quad) {
      // QCMATRIX has no factor 1/2 and lists both triangles, so 4 x y becomes two entries of 2 and
      // a square keeps its value.
      if (q.row == q.col) {
        entry(f, "    ", cols[q.row], cols[q.col], q.val);
      } else {
        entry(f, "    ", cols[q.row], cols[q.col], 0.5 * q.val);
        entry(f, "    ", cols[q.col], cols[q.row], 0.5 * q.val);
      }
    }
  }
  if (!d.sos.empty()) {
    f.put("SOS\n");
    for (std::size_t k = 0; k < d.sos.size(); ++k) {
      const DSos &s = d.sos[k];
      f.put(s.type == 1 ? " S1 SOS s" : " S2 SOS s");
      f.num(static_cast<long long>(k));
      f.put(" 1\n");
      for (std::size_t m = 0; m < s.ind.size(); ++m) entry(f, "    ", cols[s.ind[m]], "", s.weight[m]);
    }
  }
  if (!d.gens.empty()) {
    std::unordered_set<std::string> usedg;
    std::vector<std::string> gn(d.gens.size());
    for (std::size_t k = 0; k < d.gens.size(); ++k) gn[k] = d.gens[k].name;
    gn = file_names(gn, "GC", generated, NameRule::kMps, usedg);
    f.put("GENCONS\n");
    for (std::size_t k = 0; k < d.gens.size(); ++k) write_gen_line(f, d.gens[k], gn[k], cols);
  }
  if (d.objs.size() > 1) {
    f.put("OBJECTIVES\n");
    for (std::size_t k = 0; k < d.objs.size(); ++k)
      write_obj_line(f, static_cast<int>(k), d.objs[k], cols);
  }
  if (!d.pwl.empty()) {
    f.put("PWLOBJ\n");
    for (const DPwl &p : d.pwl) write_pwl_line(f, p, cols);
  }
  if (!d.scen.empty()) {
    f.put("SCENARIOS\n");
    for (std::size_t k = 0; k < d.scen.size(); ++k)
      write_scen_line(f, static_cast<int>(k), d.scen[k], !generated, cols, rows);
  }
  f.put("ENDATA\n");
  // The puts above are not checked one by one; a failed write shows up in this result.
  return f.commit(err);
}

}  // namespace vrx::files
