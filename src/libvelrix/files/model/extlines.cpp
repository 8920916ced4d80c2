/*
 * Turns general constraints, objectives, piecewise-linear objectives and scenarios into single
 * text lines and back. Each list is preceded by its count, and a parser takes the tokens in
 * exactly the order its writer puts them, so the two must change together. The parsers walk the
 * tokens with a Cursor that keeps the first error and returns its text. On an error the target
 * structure may already be partly filled, so callers should discard it.
 */
#include "files/model/extlines.hpp"

#include <cctype>

namespace vrx::files {

namespace {

// The position in this table is the kind number used in DGen::kind: 0 is MAX, 6 is INDICATOR, 17
// is LOGISTIC. Reordering or inserting entries changes the meaning of stored kinds.
const char *kKinds[] = {"MAX", "MIN", "ABS", "AND", "OR", "NORM", "INDICATOR",
                        "PWL", "POLY", "EXP", "EXPA", "LOG", "LOGA", "POW",
                        "SIN", "COS", "TAN", "LOGISTIC"};
constexpr int kNumKinds = sizeof kKinds / sizeof kKinds[0];

// Puts its own leading blank. An index outside the columns, such as -1, becomes "-", which
// Cursor::var reads back as -1 where the variable is optional.
void var_token(OutFile &f, int j, const std::vector<std::string> &cols) {
  f.put(' ');
  if (j >= 0 && j < static_cast<int>(cols.size())) f.put(cols[j]); else f.put('-');
}

// The count comes first so that the reader knows where the list ends; an empty list is just the
// count 0.
void num_list(OutFile &f, const std::vector<double> &v) {
  f.put(' ');
  f.num(static_cast<long long>(v.size()));
  for (double x : v) f.put(' '), f.num(x);
}

// A cursor over the tokens of one line.
struct Cursor {
  explicit Cursor(const std::vector<std::string_view> &tokens) : t(tokens) {}
  // A reference, so the token vector must outlive the cursor. The tokens are themselves views into
  // the line's text.
  const std::vector<std::string_view> &t;
  std::size_t i = 0;
  // What was expected at the first failure. Later failures do not overwrite it, so parsers can
  // read several fields in a row and test once.
  std::string err;
  bool more() const { return i < t.size(); }
  std::string_view next(const char *what) {
    if (i >= t.size()) {
      if (err.empty()) err = what;
      return {};
    }
    return t[i++];
  }
  // After an earlier error the token is still consumed but not parsed, and the result is 0.
  double num(const char *what) {
    std::string_view s = next(what);
    double v = 0.0;
    if (err.empty() && !parse_double(s, v)) err = what;
    return v;
  }
  // Accepts whole numbers from 0 to 2147483647, so results fit an int; -1 and 2.5 are refused. The
  // range is tested before the cast, because converting a double too large for long long is
  // undefined. An error yields 0, so a loop over the count does not run.
  long long count(const char *what) {
    double v = num(what);
    if (err.empty() && (v < 0 || v > 2147483647.0 || v != static_cast<long long>(v)))
      err = what;
    return err.empty() ? static_cast<long long>(v) : 0;
  }
  // Returns -1 both for an absent optional variable and for a failure; only err tells them apart.
  int var(const ColumnLookup &col, bool optional) {
    std::string_view s = next("a variable name");
    if (!err.empty()) return -1;
    if (optional && s == "-") return -1;
    int j = col(s);
    if (j < 0 && err.empty()) err = "a known variable name instead of '" + std::string(s) + "'";
    return j;
  }
};

// A scenario name as one token: "-" when empty, else blanks, control
// characters, '%' and a leading '-' as %XX.
std::string name_token(const std::string &n) {
  // The escapes keep a name one token and distinct from the "-" that marks an empty one: "-a b"
  // becomes "%2Da%20b" and "50%" becomes "50%25". Bytes above 0x7f pass unchanged.
  if (n.empty()) return "-";
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t k = 0; k < n.size(); ++k) {
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index into hex even for bytes above
    // 0x7f.
    const unsigned char c = static_cast<unsigned char>(n[k]);
    if (c <= ' ' || c == 0x7f || c == '%' || (k == 0 && c == '-')) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Reverses name_token, also taking lower-case hex digits. Returns false on a broken escape, and n
// may then hold the part decoded so far.
bool name_from_token(std::string_view t, std::string &n) {
  n.clear();
  if (t == "-") return true;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (t[k] != '%') {
      n.push_back(t[k]);
      continue;
    }
    // Both digits must be present: "a%2" fails here, while "%20" passes.
    if (k + 2 >= t.size()) return false;
    const int hi = digit(t[k + 1]), lo = digit(t[k + 2]);
    if (hi < 0 || lo < 0) return false;
    n.push_back(static_cast<char>(hi * 16 + lo));
    k += 2;
  }
  return true;
}

}  // namespace

// "?" is not in the table, so gen_kind_from_name would refuse it on reading.
const char *gen_kind_name(int kind) {
  return kind >= 0 && kind < kNumKinds ? kKinds[kind] : "?";
}

// Ignores case: "indicator" gives 6. An unknown name gives -1.
int gen_kind_from_name(const std::string &name) {
  std::string u;
  for (char c : name) u.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  for (int k = 0; k < kNumKinds; ++k)
    if (u == kKinds[k]) return k;
  return -1;
}

// The returned views point into line, so its text must stay alive and unchanged while they are
// used.
std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t b = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Trailing blanks leave b at the end of the line; without this test they would add an empty
    // token.
    if (i > b) out.push_back(line.substr(b, i - b));
  }
  return out;
}

// The name is written as given, so the caller must pass one without blanks, or the fields after it
// would shift on reading.
void write_gen_line(OutFile &f, const DGen &g, const std::string &name,
                    const std::vector<std::string> &cols) {
  f.put(' ');
  f.put(name);
  f.put(' ');
  f.put(gen_kind_name(g.kind));
  var_token(f, g.var1, cols);
  var_token(f, g.var2, cols);
  f.put(' ');
  f.num(g.ival);
  f.put(' ');
  f.put(g.sense);
  f.put(' ');
  f.num(g.num);
  f.put(' ');
  f.num(static_cast<long long>(g.vars.size()));
  for (int j : g.vars) var_token(f, j, cols);
  num_list(f, g.vals);
  num_list(f, g.vals2);
  f.put(' ');
  if (g.options.empty()) {
    f.put('-');
  } else {
    std::string o = g.options;
    // Blanks inside the options would split them into several tokens, so "A=1 B=2" is written as
    // "A=1,B=2". parse_gen_line stores the comma form.
    for (char &c : o) if (std::isspace(static_cast<unsigned char>(c))) c = ',';
    f.put(o);
  }
  f.put('\n');
}

void write_obj_line(OutFile &f, int index, const DObj &o,
                    const std::vector<std::string> &cols) {
  f.put(' ');
  f.num(index);
  f.put(' ');
  f.num(o.priority);
  f.put(' ');
  f.num(o.weight);
  f.put(' ');
  f.num(o.reltol);
  f.put(' ');
  f.num(o.abstol);
  f.put(' ');
  f.num(o.con);
  f.put(' ');
  std::string n = o.name;
  // One-way, unlike name_token: "my goal" is written as "my_goal" and is read back so.
  for (char &c : n) if (std::isspace(static_cast<unsigned char>(c))) c = '_';
  f.put(n.empty() ? std::string("-") : n);
  f.put(' ');
  f.num(static_cast<long long>(o.terms.size()));
  for (const LinTerm &t : o.terms) {
    var_token(f, t.idx, cols);
    f.put(' ');
    f.num(t.val);
  }
  f.put('\n');
}

void write_pwl_line(OutFile &f, const DPwl &p, const std::vector<std::string> &cols) {
  var_token(f, p.var, cols);
  f.put(' ');
  f.num(static_cast<long long>(p.x.size()));
  // Points are written as x y pairs counted by p.x, so p.y must be at least as long.
  for (std::size_t k = 0; k < p.x.size(); ++k) {
    f.put(' ');
    f.num(p.x[k]);
    f.put(' ');
    f.num(p.y[k]);
  }
  f.put('\n');
}

// Without with_name the name is "-", which reads back as empty. The indices in s must be valid
// positions in cols or rows, as they are used directly.
void write_scen_line(OutFile &f, int index, const DScen &s, bool with_name,
                     const std::vector<std::string> &cols, const std::vector<std::string> &rows) {
  f.put(' ');
  f.num(index);
  f.put(' ');
  f.put(with_name ? name_token(s.name) : std::string("-"));
  auto changes = [&](const std::vector<std::pair<int, double>> &v,
                     const std::vector<std::string> &names) {
    f.put(' ');
    f.num(static_cast<long long>(v.size()));
    for (const auto &[k, x] : v) {
      f.put(' ');
      f.put(names[k]);
      f.put(' ');
      f.num(x);
    }
  };
  // The order is fixed: lower bounds, upper bounds and objective by column, then right-hand sides
  // by row. "0 - 1 x 2 0 0 1 c1 5" sets the lower bound of x to 2 and the right-hand side of c1 to
  // 5.
  changes(s.lb, cols);
  changes(s.ub, cols);
  changes(s.obj, cols);
  changes(s.rhs, rows);
  f.put('\n');
}

std::string parse_gen_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, DGen &g) {
  Cursor c{t};
  g.name = std::string(c.next("a general constraint name"));
  std::string kind(c.next("a general constraint kind"));
  // Checked early, since a missing token leaves kind empty and the lookup would then report an
  // unknown kind instead of a missing one.
  if (!c.err.empty()) return c.err;
  g.kind = gen_kind_from_name(kind);
  if (g.kind < 0) return "a general constraint kind instead of '" + kind + "'";
  g.var1 = c.var(col, true);
  g.var2 = c.var(col, true);
  g.ival = static_cast<int>(c.count("an integer value"));
  std::string_view s = c.next("a sense");
  if (c.err.empty() && (s.size() != 1 || (s[0] != '<' && s[0] != '>' && s[0] != '=')))
    return "a sense (<, > or =)";
  // s is empty when the token was missing, so s[0] may be read only without an error.
  if (c.err.empty()) g.sense = s[0];
  g.num = c.num("a number");
  long long n = c.count("a count of variables");
  // Testing err in each round ends the loop at the first missing token, however large the count in
  // the file is.
  for (long long k = 0; k < n && c.err.empty(); ++k) g.vars.push_back(c.var(col, false));
  n = c.count("a count of values");
  for (long long k = 0; k < n && c.err.empty(); ++k) g.vals.push_back(c.num("a number"));
  n = c.count("a count of values");
  for (long long k = 0; k < n && c.err.empty(); ++k) g.vals2.push_back(c.num("a number"));
  std::string_view o = c.next("options or '-'");
  if (!c.err.empty()) return c.err;
  if (o != "-") g.options = std::string(o);
  if (c.more()) return "the end of the line after the options";
  return "";
}

std::string parse_obj_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, int &index, DObj &o) {
  Cursor c{t};
  long long idx = c.count("an objective index");
  o.priority = static_cast<int>(c.num("a priority"));
  o.weight = c.num("a weight");
  o.reltol = c.num("a relative tolerance");
  o.abstol = c.num("an absolute tolerance");
  o.con = c.num("a constant");
  std::string_view n = c.next("an objective name or '-'");
  long long k = c.count("a count of terms");
  if (!c.err.empty()) return c.err;
  // index and the name are set only once all the leading fields have parsed; priority, weight,
  // tolerances and constant are assigned before that.
  index = static_cast<int>(idx);
  if (n != "-") o.name = std::string(n);
  for (long long i = 0; i < k && c.err.empty(); ++i) {
    int j = c.var(col, false);
    double v = c.num("a coefficient");
    // A term is added only when both its variable and its coefficient were read.
    if (c.err.empty()) o.terms.push_back(LinTerm{j, v});
  }
  if (c.err.empty() && c.more()) return "the end of the line after the terms";
  return c.err;
}

std::string parse_pwl_line(const std::vector<std::string_view> &t,
                           const ColumnLookup &col, DPwl &p) {
  Cursor c{t};
  p.var = c.var(col, false);
  long long n = c.count("a count of points");
  for (long long k = 0; k < n && c.err.empty(); ++k) {
    p.x.push_back(c.num("a number"));
    p.y.push_back(c.num("a number"));
  }
  if (c.err.empty() && c.more()) return "the end of the line after the points";
  return c.err;
}

std::string parse_scen_line(const std::vector<std::string_view> &t, const ColumnLookup &col,
                            const ColumnLookup &row, int &index, DScen &s) {
  Cursor c{t};
  const long long idx = c.count("a scenario index");
  std::string_view n = c.next("a scenario name or '-'");
  if (!c.err.empty()) return c.err;
  if (!name_from_token(n, s.name)) return "a scenario name with %XX escapes instead of '" + std::string(n) + "'";
  index = static_cast<int>(idx);
  // Reads one counted list of name and value pairs. After an error c.count returns 0, so the
  // remaining calls add nothing and the first text survives.
  auto changes = [&](std::vector<std::pair<int, double>> &v, bool rows) {
    const long long k = c.count(rows ? "a count of row changes" : "a count of column changes");
    for (long long i = 0; i < k && c.err.empty(); ++i) {
      std::string_view nm = c.next(rows ? "a row name" : "a variable name");
      if (!c.err.empty()) break;
      const int p = rows ? row(nm) : col(nm);
      if (p < 0) {
        c.err = std::string(rows ? "a known linear row name" : "a known variable name") +
                " instead of '" + std::string(nm) + "'";
        break;
      }
      const double x = c.num("a value");
      if (c.err.empty()) v.emplace_back(p, x);
    }
  };
  changes(s.lb, false);
  changes(s.ub, false);
  changes(s.obj, false);
  changes(s.rhs, true);
  if (c.err.empty() && c.more()) return "the end of the line after the scenario's changes";
  return c.err;
}

}  // namespace vrx::files
