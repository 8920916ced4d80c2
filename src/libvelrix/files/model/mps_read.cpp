// MPS reader: free format (names without blanks, any field widths) and the
// fixed format (fields in their columns, names may hold blanks), decided line
// by line: a line whose blank-separated fields do not make sense is read by
// columns.  The first N row is the objective; further N rows are dropped.
// What other writers put in besides: Fortran exponents (1.5D3), the SI bound
// (semi-integer) and entries of rows that ROWS never declared, which are
// skipped and reported in the log.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "files/model/extlines.hpp"
#include "files/formats.hpp"
#include "files/model/nametable.hpp"
#include "files/textio.hpp"

namespace vrx::files {

namespace {

// Builds a model from the lines of an MPS file. read_mps feeds each line to a Reader, where
// header() switches the current section and data_line() hands data to the handler of that section.
// The handlers share two name tables, so rows must be declared before columns use them, and
// columns before bounds, quadratic terms and sets name them. Matrix entries, ranges,
// semi-continuous marks and QCMATRIX terms are set aside until finish() places them after ENDATA.
// The first error text is kept in the Reader, and a false result travels up to read_mps.
constexpr double kInf = kFileInf;

// The section whose data lines are being read; kNone holds before the first header, and kEnd stops
// the reading loop.
enum class Sec { kNone, kName, kObjSense, kRows, kColumns, kRhs, kRanges, kBounds,
                 kQuadObj, kQMatrix, kQcMatrix, kSos, kGen, kObjs, kPwl, kScen, kEnd };

struct Field { std::string_view s; };

// The cast to unsigned char matters, because toupper is undefined for negative char values such as
// bytes above 127.
std::string upper(std::string_view s) {
  std::string u(s);
  for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The result points into the same storage as the argument, so it must not outlive the line it was
// cut from.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Fixed-format fields (1-based columns 2-3, 5-12, 15-22, 25-36, 40-47, 50-61).
std::vector<std::string_view> fixed_fields(std::string_view line) {
  // Zero-based half-open ranges: from 4 to 12 covers columns 5-12 of the format.
  static const int from[] = {1, 4, 14, 24, 39, 49};
  static const int to[] = {3, 12, 22, 36, 47, 61};
  std::vector<std::string_view> out;
  for (int k = 0; k < 6; ++k) {
    // A short line ends the list early, so callers must check the size before using an index. A
    // blank field inside the line is still pushed, as an empty view, which keeps the later fields
    // at their places.
    if (static_cast<int>(line.size()) <= from[k]) break;
    // Clips the field to the line: with 30 characters, the field starting at 24 gets min(36, 30) -
    // 24 = 6 characters.
    std::size_t n = std::min<std::size_t>(to[k], line.size()) - from[k];
    // Leading blanks are removed from the type field only; for the other fields that is left to
    // the callers.
    std::string_view f = k == 0 ? trim(line.substr(from[k], n)) : line.substr(from[k], n);
    while (!f.empty() && std::isspace(static_cast<unsigned char>(f.back()))) f.remove_suffix(1);
    out.push_back(f);
  }
  return out;
}

// A number as MPS files write it: also with a Fortran exponent letter D or d
// (1.5D3, 2d-1), which other writers use.
bool mps_double(std::string_view s, double &v) {
  // The ordinary reading goes first, so the exponent letter is looked at only in text that is not
  // already a number.
  if (parse_double(s, v)) return true;
  const std::size_t at = s.find_first_of("Dd");
  // A second exponent letter, as in 1D2E3, rules the text out, and so does a letter with no
  // mantissa before it.
  if (at == std::string_view::npos || at == 0 || s.find_first_of("DdEe", at + 1) != std::string_view::npos)
    return false;
  // The letter must follow a digit or a point, so that words containing a d do not pass. 2d-1
  // becomes 2e-1, which is 0.2.
  if (!std::isdigit(static_cast<unsigned char>(s[at - 1])) && s[at - 1] != '.') return false;
  std::string e(s);
  e[at] = 'e';
  return parse_double(e, v);
}

// State shared by the section handlers for one file. It refers to the path and the model without
// owning them, so both must outlive it. lb_set and semi grow by one with each new column and are
// indexed like the columns of the model. finish() empties the tables, so it is to be called once,
// after the last line.
struct Reader {
  Reader(const std::string &file, ModelData &data) : path(file), d(data) {}
  const std::string &path;
  ModelData &d;
  std::string err;
  int lineno = 0;
  Sec sec = Sec::kNone;
  std::string objrow;
  bool have_obj = false;
  NameTable rowidx;   // row position, -1 objective, -2 dropped
  NameTable colidx;   // column position (= insertion order)
  std::vector<double> range;
  // lb_set records that a bound line fixed the lower bound, which a later negative UP must then
  // leave alone.
  std::vector<bool> has_range, lb_set;
  // Marks from SC and SI lines, turned into variable types in finish(), when the integer status of
  // the column is final.
  std::vector<bool> semi;
  // True between INTORG and INTEND; a column takes its type from this at its first mention.
  bool marker = false;
  // The row that QCMATRIX data lines belong to, set by the section header.
  int qcrow = -1;
  std::unordered_map<int, std::vector<QuadTerm>> qc;   // row -> quadratic terms
  // Points at the last element of d.sos. Growing that vector may move its elements, so sos_line()
  // sets this again after each push.
  DSos *cursos = nullptr;
  // Rows named by entries but not declared in ROWS, in order of first
  // mention, with the number of entries skipped for each.
  std::vector<std::pair<std::string, long long>> undeclared;
  std::unordered_map<std::string, std::size_t> undeclared_at;
  void skip_entry(std::string_view rname) {
    // The stored value is the place the new pair is about to take in undeclared, so the size must
    // be read before emplace_back.
    auto [it, fresh] = undeclared_at.try_emplace(std::string(rname), undeclared.size());
    if (fresh) undeclared.emplace_back(it->first, 0);
    ++undeclared[it->second].second;
  }
  // Matrix entries in file order, in blocks (no copying as they grow), the
  // column given once per run of entries; they go into the rows at the end.
  static constexpr std::size_t kEntBlock = std::size_t{1} << 16;
  std::vector<std::vector<int>> ent_row;
  std::vector<std::vector<double>> ent_val;
  std::vector<std::pair<std::size_t, int>> runs;  // (first entry, column)
  std::size_t nents = 0;
  void add_ent(int i, int j, double v) {
    // A run starts when the column changes: entries in columns 0, 0, 3 give runs (0,0) and (2,3).
    // A column that comes back later simply gets another run. nents must still be the index of the
    // new entry here.
    if (runs.empty() || runs.back().second != j) runs.emplace_back(nents, j);
    // True for the first entry too, so back() below always has a block with room.
    if (nents % kEntBlock == 0) {
      ent_row.emplace_back().reserve(kEntBlock);
      ent_val.emplace_back().reserve(kEntBlock);
    }
    ent_row.back().push_back(i);
    ent_val.back().push_back(v);
    ++nents;
  }

  // Keeps the first message, so a caller that fails again on the way up cannot hide the cause. The
  // constant false lets handlers write return fail(...).
  bool fail(const std::string &what) {
    if (err.empty())
      err = "Error reading '" + path + "' at line " + std::to_string(lineno) + ": expected " + what;
    return false;
  }
  int col(std::string_view n) {
    const int j = colidx.find(n);
    return j == NameTable::kAbsent ? -1 : j;
  }
  // Success is returned apart from the position, because -1 and -2 are valid values for objective
  // and dropped rows. An unknown name leaves i as it was.
  bool row(std::string_view n, int &i) {
    const int v = rowidx.find(n);
    if (v == NameTable::kAbsent) return false;
    i = v;
    return true;
  }
  bool num(std::string_view s, double &v) {
    if (mps_double(s, v)) return true;
    return fail("a number instead of '" + std::string(s) + "'");
  }

  // The line must hold at least one word, since t[0] is read unchecked; read_mps skips blank lines
  // before calling.
  bool header(std::string_view line) {
    auto t = split_blanks(line);
    const std::string key = upper(t[0]);
    static const std::pair<const char *, Sec> keys[] = {
        {"NAME", Sec::kName}, {"OBJSENSE", Sec::kObjSense}, {"ROWS", Sec::kRows},
        {"COLUMNS", Sec::kColumns}, {"RHS", Sec::kRhs}, {"RANGES", Sec::kRanges},
        {"BOUNDS", Sec::kBounds}, {"QUADOBJ", Sec::kQuadObj}, {"QSECTION", Sec::kQuadObj},
        {"QMATRIX", Sec::kQMatrix}, {"QCMATRIX", Sec::kQcMatrix}, {"SOS", Sec::kSos},
        {"GENCONS", Sec::kGen}, {"OBJECTIVES", Sec::kObjs}, {"PWLOBJ", Sec::kPwl},
        {"SCENARIOS", Sec::kScen},
        {"ENDATA", Sec::kEnd}, {"OBJSENSE", Sec::kObjSense}};
    for (const auto &[k, s] : keys) {
      if (key != k) continue;
      sec = s;
      if (s == Sec::kName) {
        // The keyword stands at the start of the line, so skipping its four letters leaves the
        // whole name, inner blanks included.
        std::string_view rest = trim(line.substr(4));
        d.name = std::string(rest);
      } else if (s == Sec::kObjSense && t.size() > 1) {
        // The sense may stand on the header line itself; without it, the next data line supplies
        // it.
        return sense(t[1]);
      } else if (s == Sec::kQcMatrix) {
        if (t.size() < 2) return fail("a row name after QCMATRIX");
        // Everything after the keyword, so that a row name holding blanks can be found when its
        // first word alone is not a row.
        std::string_view n = trim(line.substr(line.find(t[0]) + t[0].size()));
        if (!row(t[1], qcrow) && !row(n, qcrow)) return fail("a known row name after QCMATRIX");
        // Negative positions are the objective and the dropped N rows, which cannot carry a
        // quadratic constraint.
        if (qcrow < 0) return fail("a constraint row after QCMATRIX");
        qc[qcrow];  // a quadratic row, even when its part holds no entry
      } else if (s == Sec::kQuadObj && d.ncols() == 0 && false) {
      }
      return true;
    }
    return fail("a section name instead of '" + std::string(t[0]) + "'");
  }

  bool sense(std::string_view s) {
    const std::string u = upper(s);
    if (u == "MAX" || u == "MAXIMIZE" || u == "MAXIMISE") d.sense = -1;
    else if (u == "MIN" || u == "MINIMIZE" || u == "MINIMISE") d.sense = 1;
    else return fail("MAX or MIN");
    return true;
  }

  // Two words are a type and a name; any other count means the name may hold blanks, and the line
  // is cut by columns.
  bool rows_line(std::string_view line, const std::vector<std::string_view> &t) {
    std::string_view type, name;
    if (t.size() == 2) {
      type = t[0];
      name = t[1];
    } else {
      auto f = fixed_fields(line);
      if (f.size() < 2 || f[0].empty()) return fail("a row type and a row name");
      type = f[0];
      name = trim(f[1]);
    }
    const std::string u = upper(type);
    if (u.size() != 1 || !std::strchr("NLGE", u[0])) return fail("a row type N, L, G or E");
    std::string n(name);
    // Duplicates are refused across all row types, N rows included, because one table serves them
    // all.
    if (rowidx.find(n) != NameTable::kAbsent) return fail("a new row name instead of '" + n + "'");
    if (u[0] == 'N') {
      if (!have_obj) objrow = n;
      // Further N rows stay in the table with -2, so their entries are recognised and ignored
      // instead of being counted as undeclared.
      rowidx.insert(std::move(n), have_obj ? -2 : -1);
      have_obj = true;
      return true;
    }
    BulkRows &b = d.bulk;
    if (b.size() >= static_cast<std::size_t>(INT_MAX)) return fail("fewer than 2^31 rows");
    // The position is the number of constraint rows so far, so it has to be taken before the
    // arrays below grow.
    rowidx.insert(std::move(n), static_cast<int>(b.size()));  // the name stays there until finish()
    b.sense.push_back(u[0] == 'L' ? '<' : u[0] == 'G' ? '>' : '=');
    b.rhs.push_back(0.0);
    // No lower side yet; finish() fills it in for rows with a range.
    b.lo.push_back(-kInf);
    return true;
  }

  // Pairs (row, value) from t[from..]; false when a row is unknown.
  bool pairs_known(const std::vector<std::string_view> &t, std::size_t from) {
    // What follows the optional leading name must split evenly into pairs, and there must be at
    // least one.
    if (t.size() <= from || (t.size() - from) % 2) return false;
    for (std::size_t k = from; k < t.size(); k += 2) {
      int i;
      double v;
      if (!row(t[k], i) || !mps_double(t[k + 1], v)) return false;
    }
    return true;
  }

  bool add_entry(int j, std::string_view rname, std::string_view val) {
    int i;
    double v;
    // The number is checked before the row, so a malformed value is an error even in an entry that
    // would be skipped.
    if (!num(val, v)) return false;
    if (!row(rname, i)) {
      skip_entry(rname);
      return true;
    }
    // Repeated objective coefficients add up here; repeated matrix entries are summed later by
    // merge_lin(). A row at -2 falls through both branches and is ignored.
    if (i == -1) d.obj[j] += v;
    else if (i >= 0) add_ent(i, j, v);
    return true;
  }

  bool column_line(std::string_view line, const std::vector<std::string_view> &t) {
    if (t.size() >= 3 && (t[1] == "'MARKER'" || upper(t[1]) == "'MARKER'")) {
      const std::string m = upper(t[2]);
      if (m == "'INTORG'") marker = true;
      else if (m == "'INTEND'") marker = false;
      else return fail("'INTORG' or 'INTEND'");
      return true;
    }
    std::vector<std::string_view> f;
    std::string_view cname;
    // The columns are consulted only when the blank-separated reading does not give known rows and
    // valid numbers throughout.
    auto x = pairs_known(t, 1) ? std::vector<std::string_view>() : fixed_fields(line);
    int fi;
    double fv;
    // The fixed reading wins only if its first pair makes sense. Otherwise the free reading below
    // is used, where an unknown row is skipped and counted by add_entry().
    if (x.size() >= 4 && row(trim(x[2]), fi) && mps_double(trim(x[3]), fv)) {
      cname = trim(x[1]);
      f.push_back(trim(x[2]));
      f.push_back(trim(x[3]));
      if (x.size() >= 6) f.push_back(trim(x[4])), f.push_back(trim(x[5]));
    } else {
      // One column name plus whole pairs makes an odd count of at least three.
      if (t.size() < 3 || t.size() % 2 == 0) return fail("a column name, a row name and a value");
      cname = t[0];
      f.assign(t.begin() + 1, t.end());
    }
    int j = col(cname);
    // The first mention creates the column, with bounds 0 to infinity. Later lines for the same
    // name add to it, even if other columns came between.
    if (j < 0) {
      if (d.ncols() >= INT_MAX) return fail("fewer than 2^31 columns");
      j = d.ncols();
      colidx.insert(std::string(cname), j);
      d.add_col(0.0, 0.0, kInf, marker ? 'I' : 'C', std::string());  // name: finish()
      lb_set.push_back(false);
      semi.push_back(false);
    }
    for (std::size_t k = 0; k + 1 < f.size(); k += 2)
      if (!add_entry(j, f[k], f[k + 1])) return false;
    return true;
  }

  bool rhs_line(std::string_view line, const std::vector<std::string_view> &t, bool ranges) {
    std::vector<std::string_view> f;
    int fi;
    double fv;
    auto x = fixed_fields(line);
    // The set name in front is optional. With it the count is odd (RHS C1 5), without it even (C1
    // 5), so at most one of the two free readings can match.
    if (pairs_known(t, 1)) f.assign(t.begin() + 1, t.end());
    else if (pairs_known(t, 0)) f.assign(t.begin(), t.end());
    else if (x.size() >= 4 && row(trim(x[2]), fi) && mps_double(trim(x[3]), fv)) {
      f.push_back(trim(x[2]));
      f.push_back(trim(x[3]));
      if (x.size() >= 6) f.push_back(trim(x[4])), f.push_back(trim(x[5]));
    } else if (t.size() >= 2) {
      // Some row is unknown or some number is bad. An odd count again drops the set name, and the
      // loop below then skips the unknown rows or fails on the number.
      f.assign(t.begin() + (t.size() % 2), t.end());
    } else {
      return fail("a row name and a value");
    }
    for (std::size_t k = 0; k + 1 < f.size(); k += 2) {
      int i;
      double v;
      if (!num(f[k + 1], v)) return false;
      if (!row(f[k], i)) {
        skip_entry(f[k]);
        continue;
      }
      if (ranges) {
        // A range on the objective or a dropped row has no effect.
        if (i < 0) continue;
        // Sized at the first range rather than while rows are read; finish() extends both arrays
        // to the full row count.
        if (range.size() < d.bulk.size()) range.resize(d.bulk.size(), 0.0), has_range.resize(d.bulk.size(), false);
        range[i] = v;
        has_range[i] = true;
      } else if (i == -1) {
        // The objective constant is the negated right-hand side: -5 in the file gives a constant
        // of 5. Unlike matrix entries, a repeated value replaces the earlier one.
        d.objcon = -v;
      } else if (i >= 0) {
        d.bulk.rhs[i] = v;
      }
    }
    return true;
  }

  bool bounds_line(std::string_view line, const std::vector<std::string_view> &t) {
    if (t.empty()) return true;
    const std::string type = upper(t[0]);
    static const char *valued[] = {"UP", "LO", "FX", "LI", "UI"};
    static const char *plain[] = {"FR", "MI", "PL", "BV", "SC", "SI"};
    bool needs_value = false, known = false;
    for (const char *v : valued) if (type == v) needs_value = known = true;
    for (const char *v : plain) if (type == v) known = true;
    if (!known) return fail("a bound type instead of '" + std::string(t[0]) + "'");
    std::string_view cname, val;
    bool have_val = false;
    double dummy;
    if (needs_value) {
      // Four words include a set name (UP BND x 4), three do not (UP x 4). The column table
      // decides whether the word in that place is a column.
      if (t.size() == 4 && col(t[2]) >= 0) cname = t[2], val = t[3], have_val = true;
      else if (t.size() == 3 && col(t[1]) >= 0) cname = t[1], val = t[2], have_val = true;
    } else {
      // Types without a required value have one more ambiguity: three words may be type, set and
      // column, or type, column and value. The first reading is preferred when the third word is a
      // known column.
      if (t.size() == 4 && col(t[2]) >= 0) cname = t[2], val = t[3], have_val = true;
      else if (t.size() == 3 && col(t[2]) >= 0) cname = t[2];
      else if (t.size() == 3 && col(t[1]) >= 0 && mps_double(t[2], dummy)) cname = t[1], val = t[2], have_val = true;
      else if (t.size() == 2 && col(t[1]) >= 0) cname = t[1];
    }
    // No free reading found a column, so the name may hold blanks and the line is cut by columns.
    if (cname.empty()) {
      auto x = fixed_fields(line);
      if (x.size() >= 3 && col(trim(x[2])) >= 0) {
        cname = trim(x[2]);
        if (x.size() >= 4 && !trim(x[3]).empty()) val = trim(x[3]), have_val = true;
      } else {
        return fail("a known column name in the bound line");
      }
    }
    if (needs_value && !have_val) return fail("a bound value");
    double v = 0.0;
    // A value given with a type that does not need one is still checked, although only SC and SI
    // use it.
    if (have_val && !num(val, v)) return false;
    const int j = col(cname);
    double &lb = d.lb[j], &ub = d.ub[j];
    if (type == "UP" || type == "UI") {
      ub = v;
      // A negative upper bound on a column with the default lower bound opens it downwards: UP -3
      // gives -infinity to -3. After an explicit LO 0 the lower bound stays 0.
      if (v < 0 && lb == 0.0 && !lb_set[j]) lb = -kInf;
      // Only a continuous column changes type, so a binary one stays binary.
      if (type == "UI" && d.vtype[j] == 'C') d.vtype[j] = 'I';
    } else if (type == "LO" || type == "LI") {
      lb = v;
      lb_set[j] = true;
      if (type == "LI" && d.vtype[j] == 'C') d.vtype[j] = 'I';
    } else if (type == "FX") {
      lb = ub = v;
      lb_set[j] = true;
    } else if (type == "FR") {
      lb = -kInf;
      ub = kInf;
      lb_set[j] = true;
    } else if (type == "MI") {
      lb = -kInf;
      lb_set[j] = true;
    } else if (type == "PL") {
      ub = kInf;
    } else if (type == "BV") {
      d.vtype[j] = 'B';
      lb = 0.0;
      ub = 1.0;
      lb_set[j] = true;
    } else {  // SC, and SI: semi-integer
      semi[j] = true;
      // For semi-continuous columns the value is the upper bound, and leaving it out means
      // infinity; the lower bound is not touched.
      ub = have_val ? v : kInf;
      if (type == "SI" && d.vtype[j] == 'C') d.vtype[j] = 'I';
    }
    return true;
  }

  bool quad_line(const std::vector<std::string_view> &t, int kind) {
    if (t.size() != 3) return fail("two column names and a value");
    const int a = col(t[0]), b = col(t[1]);
    if (a < 0 || b < 0) return fail("known column names");
    double v;
    if (!num(t[2], v)) return false;
    if (kind == 0) {  // QUADOBJ: one triangle of Q in 0.5 x'Qx
      // An off-diagonal entry stands for both triangles, so the half cancels: 3 gives 3ab, while a
      // diagonal 4 gives 2a^2.
      d.qobj.push_back(QuadTerm{a, b, a == b ? 0.5 * v : v});
    } else if (kind == 1) {  // QMATRIX: the whole Q in 0.5 x'Qx
      // Both triangles are in the file, so each entry is halved: 3 at (a,b) and 3 at (b,a) give
      // 1.5 each, and merge_quad() sums them to 3.
      d.qobj.push_back(QuadTerm{a, b, 0.5 * v});
    } else {  // QCMATRIX: the whole Q in x'Qx
      qc[qcrow].push_back(QuadTerm{a, b, v});
    }
    return true;
  }

  bool sos_line(const std::vector<std::string_view> &t) {
    const std::string u = upper(t[0]);
    // A column may itself be called S1 or S2; then the line is a member of the current set, not
    // the start of a new one.
    if ((u == "S1" || u == "S2") && t.size() >= 2 && col(t[0]) < 0) {
      d.sos.push_back(DSos{u == "S1" ? 1 : 2, {}, {}, t.size() > 2 ? std::string(t[2]) : ""});
      cursos = &d.sos.back();
      return true;
    }
    if (!cursos) return fail("S1 or S2 starting a set");
    std::string_view c = t[0], w;
    // Two words are column and weight; with three, the first is passed over.
    if (t.size() == 2) w = t[1];
    else if (t.size() == 3) c = t[1], w = t[2];
    else return fail("a column name and a weight");
    const int j = col(c);
    if (j < 0) return fail("a known column name instead of '" + std::string(c) + "'");
    double v;
    if (!num(w, v)) return false;
    cursos->ind.push_back(j);
    cursos->weight.push_back(v);
    return true;
  }

  bool data_line(std::string_view line) {
    auto t = split_blanks(line);
    if (t.empty()) return true;
    ColumnLookup lookup = [this](std::string_view n) { return col(n); };
    switch (sec) {
      case Sec::kObjSense: return sense(t[0]);
      case Sec::kRows: return rows_line(line, t);
      case Sec::kColumns: return column_line(line, t);
      case Sec::kRhs: return rhs_line(line, t, false);
      case Sec::kRanges: return rhs_line(line, t, true);
      case Sec::kBounds: return bounds_line(line, t);
      case Sec::kQuadObj: return quad_line(t, 0);
      case Sec::kQMatrix: return quad_line(t, 1);
      case Sec::kQcMatrix: return quad_line(t, 2);
      case Sec::kSos: return sos_line(t);
      case Sec::kGen: {
        DGen g;
        std::string e = parse_gen_line(t, lookup, g);
        if (!e.empty()) return fail(e);
        d.gens.push_back(std::move(g));
        return true;
      }
      case Sec::kObjs: {
        DObj o;
        int idx;
        std::string e = parse_obj_line(t, lookup, idx, o);
        if (!e.empty()) return fail(e);
        // The index must equal the number already read, so objectives come as 0, 1, 2 without gaps
        // or repeats. Scenarios follow the same rule.
        if (idx != static_cast<int>(d.objs.size())) return fail("objective index " + std::to_string(d.objs.size()));
        d.objs.push_back(std::move(o));
        return true;
      }
      case Sec::kScen: {
        DScen x;
        int idx;
        // Scenarios may only name constraint rows, so objective and dropped rows look unknown to
        // the parser.
        ColumnLookup rowpos = [this](std::string_view n) {
          int i = -1;
          return row(n, i) && i >= 0 ? i : -1;
        };
        std::string e = parse_scen_line(t, lookup, rowpos, idx, x);
        if (!e.empty()) return fail(e);
        if (idx != static_cast<int>(d.scen.size())) return fail("scenario index " + std::to_string(d.scen.size()));
        d.scen.push_back(std::move(x));
        return true;
      }
      case Sec::kPwl: {
        DPwl p;
        std::string e = parse_pwl_line(t, lookup, p);
        if (!e.empty()) return fail(e);
        d.pwl.push_back(std::move(p));
        return true;
      }
      default: return fail("a section name");
    }
  }

  bool finish() {
    if (sec != Sec::kEnd) {
      // The message then points to the line after the last one read, where ENDATA was expected.
      ++lineno;
      return fail("ENDATA");
    }
    // The names move from the lookup tables into the model.
    colidx.drop_index();
    d.colnames = std::move(colidx.names);  // inserted in column order
    rowidx.drop_index();
    BulkRows &b = d.bulk;
    const int nr = static_cast<int>(b.size());
    b.names.resize(nr);
    // The table also holds N rows, so its order differs from the constraint rows; the stored
    // position gives the place, and negative ones are passed over.
    for (std::size_t k = 0; k < rowidx.names.size(); ++k)
      if (rowidx.values[k] >= 0) b.names[rowidx.values[k]] = std::move(rowidx.names[k]);
    // Swapping with an empty vector gives the memory back, which clear() would not, before the
    // entries are laid out.
    std::vector<std::string>().swap(rowidx.names);
    std::vector<int>().swap(rowidx.values);
    {  // the entries by row, each block of them freed once placed
      // Serves twice: first as the number of entries per row for layout(), then, after being
      // zeroed, as the next free place in each row.
      std::vector<std::uint32_t> fill(nr, 0);
      for (const auto &blk : ent_row)
        for (int i : blk) ++fill[i];
      b.terms.layout(fill);
      std::fill(fill.begin(), fill.end(), 0);
      std::size_t run = 0;
      for (std::size_t k = 0, blk = 0; blk < ent_row.size(); ++blk) {
        for (std::size_t e = 0; e < ent_row[blk].size(); ++e, ++k) {
          while (run + 1 < runs.size() && runs[run + 1].first <= k) ++run;
          const int i = ent_row[blk][e];
          b.terms.put(i, fill[i]++, runs[run].second, ent_val[blk][e]);
        }
        // Each block is released as soon as it is placed, which limits how long entries are held
        // twice.
        std::vector<int>().swap(ent_row[blk]);
        std::vector<double>().swap(ent_val[blk]);
      }
      std::vector<std::vector<int>>().swap(ent_row);
      std::vector<std::vector<double>>().swap(ent_val);
      std::vector<std::pair<std::size_t, int>>().swap(runs);
    }
    range.resize(nr, 0.0);
    has_range.resize(nr, false);
    for (int i = 0; i < nr; ++i) {
      if (!has_range[i]) continue;
      const double R = range[i], rhs = b.rhs[i];
      double lo, up;
      // With right-hand side 10, a range of 4 gives 6 to 10 for an L row and 10 to 14 for a G row.
      // For an E row the sign picks the side: -4 gives 6 to 10, and 4 gives 10 to 14.
      switch (b.sense[i]) {
        case '<': lo = rhs - std::abs(R); up = rhs; break;
        case '>': lo = rhs; up = rhs + std::abs(R); break;
        default: lo = R < 0 ? rhs + R : rhs; up = R < 0 ? rhs : rhs + R; break;
      }
      // A range of zero leaves a single value, so the row becomes an equality; otherwise it is
      // kept as '<' with its upper side in rhs and its lower side in lo.
      if (lo == up) {
        b.sense[i] = '=';
        b.rhs[i] = lo;
      } else {
        b.sense[i] = '<';
        b.rhs[i] = up;
        b.lo[i] = lo;
      }
    }
    // Done last, so the order of SC, LI or marker lines for a column does not matter: C becomes S,
    // any other type becomes N.
    for (int j = 0; j < d.ncols(); ++j)
      if (semi[j]) d.vtype[j] = d.vtype[j] == 'C' ? 'S' : 'N';
    std::vector<int> slot;
    if (!qc.empty()) {  // rows with a QCMATRIX are quadratic rows
      d.rows_from_bulk();
      // scenario changes name rows by their place among all rows
      std::vector<int> linpos(nr, -1);
      // With four rows of which row 1 is quadratic, linpos is 0, -1, 1, 2. The scenarios must be
      // renumbered before the loop below moves the rows and their names away.
      for (int i = 0, k = 0; i < nr; ++i) if (!qc.count(i)) linpos[i] = k++;
      for (DScen &x : d.scen)
        for (auto &[i, v] : x.rhs) {
          if (linpos[i] < 0) return fail("a linear row in SCENARIOS instead of '" + d.rows[i].name + "'");
          i = linpos[i];
        }
      std::vector<DRow> lin;
      for (int i = 0; i < nr; ++i) {
        auto it = qc.find(i);
        if (it == qc.end()) {
          lin.push_back(std::move(d.rows[i]));
          continue;
        }
        DQRow q;
        q.lin = std::move(d.rows[i].terms);
        q.quad = std::move(it->second);
        q.sense = d.rows[i].sense;
        q.rhs = d.rows[i].rhs;
        q.name = std::move(d.rows[i].name);
        merge_lin(q.lin, slot);
        merge_quad(q.quad);
        d.qrows.push_back(std::move(q));
      }
      // From here d.rows holds the linear rows alone, in their old relative order and numbered
      // afresh.
      d.rows.swap(lin);
    }
    for (DRow &r : d.rows) {
      const std::size_t n = r.terms.size();
      merge_lin(r.terms, slot);
      // Reallocates only the rows in which merging dropped something.
      if (r.terms.size() != n) r.terms.shrink_to_fit();
    }
    merge_quad(d.qobj);
    if (!d.objs.empty()) {
      if (d.objs.size() < 2) return fail("two or more objectives in OBJECTIVES");
      // Starts at 1: the first objective only receives the constant read from RHS.
      for (std::size_t k = 1; k < d.objs.size(); ++k) merge_lin(d.objs[k].terms, slot);
      d.objs[0].con = d.objcon;
    }
    return true;
  }
};

}  // namespace

// Sums terms of the same column and drops those that end at zero, keeping the order of first
// mention: (2,3), (5,1), (2,-3) leaves (5,1). slot maps a column to its place in the merged part.
// It must be all -1 on entry and is left so, which lets one buffer serve many rows without
// refilling.
void merge_lin(std::vector<LinTerm> &t, std::vector<int> &slot) {
  std::size_t out = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const int j = t[k].idx;
    if (static_cast<std::size_t>(j) >= slot.size()) slot.resize(j + 1, -1);
    if (slot[j] >= 0) {
      t[slot[j]].val += t[k].val;
    } else {
      slot[j] = static_cast<int>(out);
      t[out++] = t[k];
    }
  }
  t.resize(out);
  std::size_t w = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    // Resets the slots by walking the merged terms before any zero is dropped, so each column
    // touched is covered at the cost of the row's length.
    slot[t[k].idx] = -1;
    if (t[k].val != 0.0) t[w++] = t[k];
  }
  t.resize(w);
}

void merge_quad(std::vector<QuadTerm> &t) {
  if (t.empty()) return;
  std::unordered_map<long long, std::size_t> at;
  std::vector<QuadTerm> out;
  for (const QuadTerm &q : t) {
    const int a = std::min(q.row, q.col), b = std::max(q.row, q.col);
    // The smaller index goes in the upper half, so (1,2) and (2,1) share a key and their values
    // add up.
    const long long key = (static_cast<long long>(a) << 32) | static_cast<unsigned>(b);
    auto it = at.find(key);
    if (it == at.end()) {
      at.emplace(key, out.size());
      out.push_back(q);
    } else {
      out[it->second].val += q.val;
    }
  }
  std::size_t w = 0;
  // Compacts in place: w never passes the element being read, so nothing is overwritten before it
  // has been looked at.
  for (const QuadTerm &q : out) if (q.val != 0.0) out[w++] = q;
  out.resize(w);
  t.swap(out);
}

// Reads up to ENDATA and returns false with err set on the first error; the model may then already
// be partly filled. notes may be null, in which case skipped entries go unreported.
bool read_mps(LineSource &src, const std::string &path, ModelData &d, std::string &err,
              std::vector<std::string> *notes) {
  Reader r{path, d};
  std::string_view line;
  while (r.sec != Sec::kEnd && src.next(line)) {
    r.lineno = src.lineno();
    if (line.empty() || line[0] == '*') continue;
    if (trim(line).empty()) continue;
    const bool head = !std::isspace(static_cast<unsigned char>(line[0]));
    bool ok;
    // In the SOS section, an S1 line starting in the first column is data, so it is not tested as
    // a header.
    if (head && (r.sec != Sec::kSos || upper(split_blanks(line)[0]) != "S1")) {
      const std::string key = upper(split_blanks(line)[0]);
      const bool is_sec = key == "NAME" || key == "OBJSENSE" || key == "ROWS" || key == "COLUMNS" ||
                          key == "RHS" || key == "RANGES" || key == "BOUNDS" || key == "QUADOBJ" ||
                          key == "QSECTION" || key == "QMATRIX" || key == "QCMATRIX" || key == "SOS" ||
                          key == "GENCONS" || key == "OBJECTIVES" || key == "PWLOBJ" || key == "SCENARIOS" ||
                          key == "ENDATA";
      // Text in the first column is a header if it is a known keyword. Otherwise it is taken as
      // data, which admits files without indentation, except before the first section, where
      // header() reports it.
      ok = is_sec || r.sec == Sec::kNone ? r.header(line) : r.data_line(line);
      if (ok && r.sec == Sec::kNone) ok = r.fail("a section name");
      // A model without an objective row is allowed.
    } else {
      ok = r.data_line(line);
    }
    if (!ok) {
      err = r.err;
      return false;
    }
  }
  // Checked before finish(), so that a failed read is not reported as an absent ENDATA.
  if (src.error()) {
    err = src.error_text();
    return false;
  }
  if (!r.finish()) {
    err = r.err;
    return false;
  }
  if (notes && !r.undeclared.empty()) {
    long long entries = 0;
    for (const auto &[name, n] : r.undeclared) {
      notes->push_back("Warning: row '" + name + "' is not declared in ROWS: " + std::to_string(n) +
                       (n == 1 ? " entry" : " entries") + " skipped");
      entries += n;
    }
    notes->push_back("Skipped " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                     " of " + std::to_string(r.undeclared.size()) + " undeclared row" +
                     (r.undeclared.size() == 1 ? "" : "s") + " in '" + path + "'");
  }
  return true;
}

}  // namespace vrx::files
