// LP file reader.  Sections start with their keyword at the start of a line;
// "\" starts a comment.  Columns are numbered in order of first appearance.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "files/model/extlines.hpp"
#include "files/formats.hpp"
#include "files/model/nametable.hpp"
#include "files/textio.hpp"

namespace vrx::files {

namespace {

// Stands for a missing side or bound. The tests against it are written with < and >= rather than
// ==, so a number beyond it counts as infinite too.
constexpr double kInf = kFileInf;

// kNone serves both as the state before the first keyword and as the answer of section_start for a
// line that opens no section.
enum class Sec { kNone, kObj, kCons, kBounds, kGen, kBin, kSemi, kSos, kGenCons,
                 kMultiObj, kPwl, kScen, kEnd };

enum class Tk { kNum, kName, kPlus, kMinus, kCmp, kColon, kLbr, kRbr, kCaret, kStar,
                kSlash, kArrow };

// A written infinity is a kNum as well, so the parsers need no separate case for it.
struct Tok {
  Tk k;
  std::string s;       // name text
  double v = 0.0;      // number
  char cmp = 0;        // '<', '>', '='
  // Tokens are gathered over several lines and parsed later, so the line number has to travel with
  // them for the error messages.
  int line = 0;
};

// The cast is needed because std::tolower is undefined for negative values, which a plain char can
// hold for non-ASCII bytes.
std::string lower(std::string_view s) {
  std::string u(s);
  for (char &c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return u;
}

// Brackets are not among the stops, so x[1] stays one name; tokenize splits off a closing bracket
// itself. strchr also matches the terminator of its string, hence the separate test for '\0'.
bool name_stop(char c) {
  return std::isspace(static_cast<unsigned char>(c)) ||
         (c != '\0' && std::strchr("+-*^:<>=/", c) != nullptr);
}

// Tokenizes one line into out; false with the column of a bad character.
bool tokenize(std::string_view s, int line, std::vector<Tok> &out, std::string &bad) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    Tok t{Tk::kNum, {}, 0.0, 0, line};
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Takes the whole run of digits and dots and leaves it to parse_double to judge the number.
      std::size_t e = i;
      while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) || s[e] == '.')) ++e;
      // The exponent is taken only when a digit follows, with or without a sign: "3e5" is one
      // number, while "3ex" gives the number 3 and the name ex.
      if (e < s.size() && (s[e] == 'e' || s[e] == 'E')) {
        std::size_t f = e + 1;
        if (f < s.size() && (s[f] == '+' || s[f] == '-')) ++f;
        if (f < s.size() && std::isdigit(static_cast<unsigned char>(s[f]))) {
          e = f;
          while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
        }
      }
      if (!parse_double(s.substr(i, e - i), t.v)) {
        bad = std::string(s.substr(i, e - i));
        return false;
      }
      i = e;
    } else if (c == '+') { t.k = Tk::kPlus; ++i; }
    else if (c == '-') {
      if (i + 1 < s.size() && s[i + 1] == '>') { t.k = Tk::kArrow; i += 2; }
      else { t.k = Tk::kMinus; ++i; }
    } else if (c == '<' || c == '>' || c == '=') {
      t.k = Tk::kCmp;
      std::size_t e = i;
      while (e < s.size() && (s[e] == '<' || s[e] == '>' || s[e] == '=')) ++e;
      // The whole run of comparison characters must be a known operator, so "<>" is refused
      // instead of being split in two. Strict and non-strict forms give the same cmp.
      std::string_view op = s.substr(i, e - i);
      if (op == "<=" || op == "=<" || op == "<") t.cmp = '<';
      else if (op == ">=" || op == "=>" || op == ">") t.cmp = '>';
      else if (op == "=" || op == "==") t.cmp = '=';
      else { bad = std::string(op); return false; }
      i = e;
    } else if (c == ':') { t.k = Tk::kColon; ++i; }
    else if (c == '[') { t.k = Tk::kLbr; ++i; }
    else if (c == ']') { t.k = Tk::kRbr; ++i; }
    else if (c == '^') { t.k = Tk::kCaret; ++i; }
    else if (c == '*') { t.k = Tk::kStar; ++i; }
    else if (c == '/') { t.k = Tk::kSlash; ++i; }
    else {
      std::size_t e = i;
      while (e < s.size() && !name_stop(s[e])) ++e;
      if (e == i) {  // no character taken: refused rather than read as an empty name
        bad = std::string(1, c);
        return false;
      }
      std::string_view n = s.substr(i, e - i);
      i = e;
      // A name without '[' cannot own a closing bracket, so "y]" becomes the name y followed by
      // kRbr. Without this the last variable of "[ x * y]" would swallow the end of the block. A
      // name such as x[1] is left whole.
      std::size_t closing = 0;
      if (n.find('[') == std::string_view::npos)
        while (!n.empty() && n.back() == ']') n.remove_suffix(1), ++closing;
      const std::string l = lower(n);
      // The sign is a token of its own: "-inf" arrives as kMinus and a kNum holding kInf, which
      // number() joins to -kInf.
      if (l == "inf" || l == "infinity") {
        t.v = kInf;
      } else {
        t.k = Tk::kName;
        t.s = std::string(n);
      }
      out.push_back(std::move(t));
      for (std::size_t k = 0; k < closing; ++k) out.push_back(Tok{Tk::kRbr, {}, 0.0, 0, line});
      continue;
    }
    out.push_back(std::move(t));
  }
  return true;
}

// Parsing state shared by the sections. Each parser takes a token vector and reports failure
// through fail_at; columns come into being through col(), whichever section names them first.
struct Reader {
  Reader(const std::string &file, ModelData &data) : path(file), d(data) {}
  // Held by reference, as is the model, so both must outlive the Reader.
  const std::string &path;
  ModelData &d;
  std::string err;
  NameTable colidx;
  // Record which bounds the file gave, per column, so that finish() puts the binary defaults 0 and
  // 1 only where nothing was stated.
  std::vector<char> lbset, ubset;
  // Flags rather than types, because one column may be listed in several sections, in either
  // order; finish() settles the type once they are complete.
  std::vector<char> isint, isbin, issemi;
  // Work space for merge_lin, kept here so that it is reused from row to row.
  std::vector<int> slot;
  std::vector<LinTerm> scratch;
  // Gives a line to errors raised when the tokens have run out.
  int lastline = 0;
  bool bracket = false;  // the last expression had a "[ ... ]" part, even an empty one

  // Keeps the first message, so a caller may add a broader one after a failed helper without
  // hiding the exact cause. The result is false in every case, which lets callers return the call
  // itself.
  bool fail_at(int line, const std::string &what) {
    if (err.empty())
      err = "Error reading '" + path + "' at line " + std::to_string(line) + ": expected " + what;
    return false;
  }
  // Gives the column's index, or -1 when the name is unknown and create is false, or when the
  // column count has reached INT_MAX. The flag vectors grow together with the model's columns, so
  // an index from here is valid in all of them.
  int col(std::string_view n, bool create) {
    const int found = colidx.find(n);
    if (found != NameTable::kAbsent) return found;
    if (!create || d.ncols() >= INT_MAX) return -1;
    const int j = d.ncols();
    colidx.insert(std::string(n), j);
    d.add_col(0.0, 0.0, kInf, 'C', std::string());  // the name moves in at the end
    lbset.push_back(0); ubset.push_back(0);
    isint.push_back(0); isbin.push_back(0); issemi.push_back(0);
    return j;
  }

  // Parses terms from t[i] until a comparator, an arrow, the end, or (when
  // stop_at_label) a "name :" that starts the next element.
  bool expr(const std::vector<Tok> &t, std::size_t &i, bool objective,
            std::vector<LinTerm> &lin, std::vector<QuadTerm> &quad, double &con) {
    // Appends to lin, quad and con without merging, so "2 x + 3 x" leaves two terms for the caller
    // to combine. On a normal return, i rests on the token that ended the expression.
    while (i < t.size()) {
      const Tok &a = t[i];
      if (a.k == Tk::kCmp || a.k == Tk::kArrow) return true;
      if (a.k == Tk::kName && i + 1 < t.size() && t[i + 1].k == Tk::kColon) return true;
      double sign = 1.0;
      bool any_sign = false;
      // A run of signs folds into one: "- - 3 x" reads as +3 x.
      while (i < t.size() && (t[i].k == Tk::kPlus || t[i].k == Tk::kMinus)) {
        if (t[i].k == Tk::kMinus) sign = -sign;
        ++i;
        any_sign = true;
      }
      // At least one sign was consumed to get here, so t[i - 1] exists.
      if (i >= t.size()) return fail_at(t[i - 1].line, "a term after the sign");
      const Tok &b = t[i];
      if (b.k == Tk::kLbr) {
        ++i;
        std::vector<QuadTerm> q;
        bracket = true;
        if (!quad_block(t, i, q)) return false;
        // The divisor applies to the whole block: "[ 2 x ^ 2 + 4 x * y ] / 2" gives the values 1
        // and 2.
        double div = 1.0;
        if (i + 1 < t.size() && t[i].k == Tk::kSlash && t[i + 1].k == Tk::kNum) {
          div = t[i + 1].v;
          i += 2;
          if (div == 0.0) return fail_at(b.line, "a non-zero divisor");
        } else if (objective) {
          // an objective block without "/ 2" counts as written
        }
        for (QuadTerm &x : q) x.val = sign * x.val / div, quad.push_back(x);
        continue;
      }
      double coef = 1.0;
      // A number is a coefficient if a variable follows, with or without '*', and otherwise a
      // constant: "3 x + 4" gives one term and con = 4. A name with a colon after it is the next
      // element's label, so the number before it is a constant too.
      if (b.k == Tk::kNum) {
        coef = b.v;
        ++i;
        if (i < t.size() && t[i].k == Tk::kStar) ++i;
        if (i >= t.size() || t[i].k != Tk::kName ||
            (i + 1 < t.size() && t[i + 1].k == Tk::kColon)) {
          con += sign * coef;
          continue;
        }
      } else if (b.k != Tk::kName) {
        return fail_at(b.line, "a coefficient or a variable name");
      }
      (void)any_sign;
      const int j = col(t[i].s, true);
      if (j < 0) return fail_at(t[i].line, "fewer than 2^31 columns");
      ++i;
      if (i + 1 < t.size() && t[i].k == Tk::kCaret) {
        return fail_at(t[i].line, "a square only inside [ ]");
      }
      lin.push_back(LinTerm{j, sign * coef});
    }
    return true;
  }

  // Entered just after '[' and leaves i just after ']'. An empty block is accepted and adds
  // nothing to q; the caller learns of it through the bracket flag.
  bool quad_block(const std::vector<Tok> &t, std::size_t &i, std::vector<QuadTerm> &q) {
    while (true) {
      // The opening bracket was already read from t, so t.back() exists.
      if (i >= t.size()) return fail_at(t.back().line, "']'");
      if (t[i].k == Tk::kRbr) { ++i; return true; }
      double sign = 1.0;
      while (i < t.size() && (t[i].k == Tk::kPlus || t[i].k == Tk::kMinus)) {
        if (t[i].k == Tk::kMinus) sign = -sign;
        ++i;
      }
      if (i >= t.size()) return fail_at(t.back().line, "a quadratic term");
      double coef = 1.0;
      if (t[i].k == Tk::kNum) coef = t[i++].v;
      if (i >= t.size() || t[i].k != Tk::kName) return fail_at(t[std::min(i, t.size() - 1)].line, "a variable name in [ ]");
      const int a = col(t[i++].s, true);
      if (i < t.size() && t[i].k == Tk::kCaret) {
        // The exponent is compared as a number, so "2.0" passes as well as "2"; other powers are
        // refused.
        if (i + 1 >= t.size() || t[i + 1].k != Tk::kNum || t[i + 1].v != 2.0)
          return fail_at(t[i].line, "^ 2");
        i += 2;
        q.push_back(QuadTerm{a, a, sign * coef});
      } else if (i < t.size() && t[i].k == Tk::kStar) {
        ++i;
        if (i >= t.size() || t[i].k != Tk::kName) return fail_at(t[i - 1].line, "a variable name after *");
        const int b = col(t[i++].s, true);
        q.push_back(QuadTerm{a, b, sign * coef});
      } else {
        return fail_at(t[std::min(i, t.size() - 1)].line, "^ 2 or * in a quadratic term");
      }
    }
  }

  // Reads an optionally signed number and moves i past it; v is left untouched on failure.
  bool number(const std::vector<Tok> &t, std::size_t &i, double &v) {
    double sign = 1.0;
    while (i < t.size() && (t[i].k == Tk::kPlus || t[i].k == Tk::kMinus)) {
      if (t[i].k == Tk::kMinus) sign = -sign;
      ++i;
    }
    if (i >= t.size() || t[i].k != Tk::kNum)
      return fail_at(i < t.size() ? t[i].line : lastline, "a number");
    v = sign * t[i++].v;
    return true;
  }

  // May run several times for one objective, since read_lp hands over a long one in pieces. Linear
  // terms and the constant are therefore added, and quadratic terms go straight into d.qobj, to be
  // merged in finish().
  bool objective(const std::vector<Tok> &t) {
    std::size_t i = 0;
    if (t.size() >= 2 && t[0].k == Tk::kName && t[1].k == Tk::kColon) i = 2;
    std::vector<LinTerm> lin;
    double con = 0.0;
    if (!expr(t, i, true, lin, d.qobj, con)) return false;
    // Tokens are left over when expr stopped at a comparison, an arrow or a second label, none of
    // which belongs in an objective.
    if (i < t.size()) return fail_at(t[i].line, "a term of the objective");
    for (const LinTerm &x : lin) d.obj[x.idx] += x.val;
    d.objcon += con;  // the objective may come in pieces
    return true;
  }

  // Takes one or more constraints; rows without a label pile up in the tokens until a labelled
  // line or a new section comes.
  bool constraints(const std::vector<Tok> &t) {
    std::size_t i = 0;
    int n = 0;
    while (i < t.size()) {
      const int line = t[i].line;
      std::string name;
      if (i + 1 < t.size() && t[i].k == Tk::kName && t[i + 1].k == Tk::kColon) {
        name = std::string(t[i].s);
        i += 2;
      }
      // "lo <= expr <= up"
      double lo = -kInf;
      bool ranged = false;
      {
        // Looks ahead past the signs without moving i. A number directly before a comparison is a
        // lower side, as in "-5 <= x + y <= 10", whereas in "5 x <= 10" a name follows the number
        // and expr must read it.
        std::size_t k = i;
        while (k < t.size() && (t[k].k == Tk::kPlus || t[k].k == Tk::kMinus)) ++k;
        if (k + 1 < t.size() && t[k].k == Tk::kNum && t[k + 1].k == Tk::kCmp) {
          if (!number(t, i, lo)) return false;
          if (t[i].cmp != '<') return fail_at(t[i].line, "<= after the lower side");
          ++i;
          ranged = true;
        }
      }
      std::vector<LinTerm> &lin = scratch;  // reused: rows get exact copies
      lin.clear();
      std::vector<QuadTerm> quad;
      double con = 0.0;
      // expr sets this flag but does not clear it, so it must be reset before each row.
      bracket = false;
      if (!expr(t, i, false, lin, quad, con)) return false;
      if (i >= t.size() || t[i].k != Tk::kCmp)
        return fail_at(i < t.size() ? t[i].line : t.back().line, i < t.size() && t[i].k == Tk::kArrow
                                                                ? "no indicator (-> is not read)"
                                                                : "a comparison (<=, >= or =)");
      const char sense = t[i++].cmp;
      double rhs = 0.0;
      if (!number(t, i, rhs)) return false;
      // Constants on the left move to the right: "x + 3 <= 10" becomes x <= 7. An infinite side
      // stays as it is, so that it still tests as infinite.
      if (rhs > -kInf && rhs < kInf) rhs -= con;
      if (ranged && sense != '<') return fail_at(line, "<= before the upper side");
      merge_lin(lin, slot);
      // Tests the flag and not quad.empty(), so a row with an empty "[ ]" remains quadratic. Its
      // linear part is copied, because lin is the shared scratch vector.
      if (bracket) {
        if (ranged) return fail_at(line, "one side only for a quadratic constraint");
        merge_quad(quad);
        d.qrows.push_back(DQRow{lin, std::move(quad), sense, rhs, std::move(name)});
        continue;
      }
      BulkRows &b = d.bulk;
      if (b.size() >= static_cast<std::size_t>(INT_MAX)) return fail_at(line, "fewer than 2^31 rows");
      // The bulk vectors run in parallel, one entry per row; a lo of -kInf marks a row with a
      // single side.
      char rs = sense;
      double rlo = -kInf;
      // Reduces a two-sided row to the simplest form. "2 <= x + 1 <= 8" keeps sense '<' with rhs 7
      // and lo 1; "-inf <= x <= 8" is plain '<' 8; "2 <= x <= inf" turns into '>' 2; "4 <= x <= 4"
      // becomes '='.
      if (ranged) {
        if (lo > -kInf && lo < kInf) lo -= con;
        if (lo <= -kInf) rs = '<';
        else if (rhs >= kInf) rs = '>', rhs = lo;
        else if (lo == rhs) rs = '=';
        else rs = '<', rlo = lo;
      }
      b.terms.append(lin.data(), lin.size());
      b.sense.push_back(rs);
      b.rhs.push_back(rhs);
      b.lo.push_back(rlo);
      b.names.push_back(std::move(name));
      ++n;
    }
    return true;
  }

  // Stores the value under the sense as seen from the variable. A later bound on the same side
  // replaces an earlier one.
  void set_bound(int j, char cmp, double v, bool var_on_left) {
    char c = cmp;
    // With the variable on the right the sense turns round: "5 >= x" limits x from above, so '>'
    // becomes '<'.
    if (!var_on_left) c = cmp == '<' ? '>' : cmp == '>' ? '<' : '=';
    if (c == '<') { d.ub[j] = v; ubset[j] = 1; }
    else if (c == '>') { d.lb[j] = v; lbset[j] = 1; }
    else { d.lb[j] = d.ub[j] = v; lbset[j] = ubset[j] = 1; }
  }

  // Reads "x free", "x <= 5" and "2 <= x", the last with an optional second comparison.
  bool bounds(const std::vector<Tok> &t) {
    std::size_t i = 0;
    while (i < t.size()) {
      const int line = t[i].line;
      if (t[i].k == Tk::kName) {
        const int j = col(t[i].s, true);
        ++i;
        // "free" has its meaning only in second place, so a variable may itself carry that name.
        if (i < t.size() && t[i].k == Tk::kName && lower(t[i].s) == "free") {
          d.lb[j] = -kInf; d.ub[j] = kInf; lbset[j] = ubset[j] = 1;
          ++i;
          continue;
        }
        if (i >= t.size() || t[i].k != Tk::kCmp) return fail_at(line, "a comparison or 'free' after the variable");
        const char c = t[i++].cmp;
        double v = 0.0;
        if (!number(t, i, v)) return false;
        set_bound(j, c, v, true);
        continue;
      }
      double v = 0.0;
      // The message from number() was recorded first and is the one reported.
      if (!number(t, i, v)) return fail_at(line, "a bound");
      if (i >= t.size() || t[i].k != Tk::kCmp) return fail_at(line, "a comparison");
      const char c1 = t[i++].cmp;
      if (i >= t.size() || t[i].k != Tk::kName) return fail_at(line, "a variable name");
      const int j = col(t[i++].s, true);
      set_bound(j, c1, v, false);
      // In "2 <= x <= 8" the first comparison has set the lower bound 2, and this one sets the
      // upper bound 8. If no comparison follows, the next token starts another bound.
      if (i < t.size() && t[i].k == Tk::kCmp) {
        const char c2 = t[i++].cmp;
        double w;
        if (!number(t, i, w)) return false;
        set_bound(j, c2, w, true);
      }
    }
    return true;
  }

  // flag is one of this Reader's own per-column vectors, which col() may lengthen; it must
  // therefore be indexed after the call to col(), not before.
  bool names(const std::vector<Tok> &t, std::vector<char> &flag) {
    for (const Tok &x : t) {
      if (x.k != Tk::kName) return fail_at(x.line, "a variable name");
      const int j = col(x.s, true);
      if (j < 0) return fail_at(x.line, "fewer than 2^31 columns");
      flag[j] = 1;
    }
    return true;
  }

  bool sos(const std::vector<Tok> &t) {
    std::size_t i = 0;
    // Tells how many names open a set at k: 2 for "name: S1::", 1 for a bare "S1::", 0 for
    // neither. Both colons are required, since a member "x:3" also begins with a name and a colon;
    // a variable called s1 can thus be a member, as "s1:3".
    auto starts = [&](std::size_t k) {
      auto is_type = [&](std::size_t m) {
        return m + 2 < t.size() && t[m].k == Tk::kName && (lower(t[m].s) == "s1" || lower(t[m].s) == "s2") &&
               t[m + 1].k == Tk::kColon && t[m + 2].k == Tk::kColon;
      };
      if (is_type(k)) return 1;
      if (k + 1 < t.size() && t[k].k == Tk::kName && t[k + 1].k == Tk::kColon && is_type(k + 2)) return 2;
      return 0;
    };
    while (i < t.size()) {
      const int s = starts(i);
      if (!s) return fail_at(t[i].line, "a set 'name: S1::' or 'name: S2::'");
      DSos set;
      if (s == 2) set.name = std::string(t[i].s), i += 2;
      set.type = lower(t[i].s) == "s1" ? 1 : 2;
      // Skips the type and its two colons. "a: S1:: x:1 y:2" then yields type 1 with members x and
      // y and weights 1 and 2.
      i += 3;
      while (i < t.size() && !starts(i)) {
        if (t[i].k != Tk::kName) return fail_at(t[i].line, "a member 'name:weight'");
        const int j = col(t[i].s, true);
        ++i;
        if (i >= t.size() || t[i].k != Tk::kColon) return fail_at(t[i - 1].line, "':' and a weight");
        ++i;
        double w = 0.0;
        if (!number(t, i, w)) return false;
        set.ind.push_back(j);
        set.weight.push_back(w);
      }
      d.sos.push_back(std::move(set));
    }
    return true;
  }
};

// The section whose keyword opens a line (Sec::kNone: none), named by its
// first `skip` words; a maximizing objective sets `sense`.
Sec section_start(const std::vector<std::string_view> &words, std::size_t &skip, int &sense) {
  // The line must hold at least one word. Whole words are compared, so a label written "bin:" does
  // not open a section, though "bin" alone does.
  const std::string w0 = lower(words[0]);
  const std::string w1 = words.size() > 1 ? lower(words[1]) : "";
  skip = 1;
  if (w0 == "minimize" || w0 == "minimise" || w0 == "minimum" || w0 == "min") return Sec::kObj;
  if (w0 == "maximize" || w0 == "maximise" || w0 == "maximum" || w0 == "max") {
    sense = -1;
    return Sec::kObj;
  }
  if ((w0 == "subject" && w1 == "to") || (w0 == "such" && w1 == "that")) {
    // Two words form this keyword; the caller resumes after the second, so a constraint may follow
    // on the same line.
    skip = 2;
    return Sec::kCons;
  }
  if (w0 == "st" || w0 == "s.t." || w0 == "st.") return Sec::kCons;
  if (w0 == "bounds" || w0 == "bound") return Sec::kBounds;
  if (w0 == "general" || w0 == "generals" || w0 == "gen" || w0 == "integer" || w0 == "integers") return Sec::kGen;
  if (w0 == "binary" || w0 == "binaries" || w0 == "bin") return Sec::kBin;
  if (w0 == "semi-continuous" || w0 == "semis" || w0 == "semi") return Sec::kSemi;
  if (w0 == "sos") return Sec::kSos;
  if (w0 == "genconstrs") return Sec::kGenCons;
  if (w0 == "multiobj") return Sec::kMultiObj;
  if (w0 == "pwlobj") return Sec::kPwl;
  if (w0 == "scenarios") return Sec::kScen;
  if (w0 == "end") return Sec::kEnd;
  return Sec::kNone;
}

// Parses the tokens gathered for a section, then lets them go.
bool take_section(Reader &r, Sec sec, std::vector<Tok> &toks) {
  // Sections read line by line leave toks empty and fall to the default case, as does kNone before
  // the first section.
  bool ok = true;
  switch (sec) {
    case Sec::kObj: ok = r.objective(toks); break;
    case Sec::kCons: ok = r.constraints(toks); break;
    case Sec::kBounds: ok = r.bounds(toks); break;
    case Sec::kGen: ok = r.names(toks, r.isint); break;
    case Sec::kBin: ok = r.names(toks, r.isbin); break;
    case Sec::kSemi: ok = r.names(toks, r.issemi); break;
    case Sec::kSos: ok = r.sos(toks); break;
    default: break;
  }
  toks.clear();
  if (toks.capacity() > 8192) std::vector<Tok>().swap(toks);  // a long section's buffer goes
  return ok;
}

// The sections read a line at a time: general constraints, objectives,
// piecewise-linear objectives and scenarios.
struct OwnLines {
  explicit OwnLines(Reader &reader) : r(reader) {}
  Reader &r;
  // Looks up without creating, so these sections can refer only to columns that earlier ones
  // introduced. The lambda captures this, so the object must stay where it was built.
  ColumnLookup lookup = [this](std::string_view n) { return r.col(n, false); };
  std::unordered_map<std::string, int> rowat;  // for scenario lines only
  // No real row count equals this value, so the first scenario builds the map even for a model
  // without rows.
  std::size_t rowat_rows = static_cast<std::size_t>(-1);

  static bool holds(Sec sec) {
    return sec == Sec::kGenCons || sec == Sec::kMultiObj || sec == Sec::kPwl || sec == Sec::kScen;
  }

  // The helpers return an empty string on success, or else the text that completes "expected ..."
  // in the message. An element is stored only when its line was read without error.
  bool take(Sec sec, int ln, std::string_view text_line) {
    auto t = split_blanks(text_line);
    // The line with the section keyword usually has nothing left after it.
    if (t.empty()) return true;
    ModelData &d = r.d;
    std::string e;
    if (sec == Sec::kGenCons) {
      DGen g;
      e = parse_gen_line(t, lookup, g);
      if (e.empty()) d.gens.push_back(std::move(g));
    } else if (sec == Sec::kMultiObj) {
      DObj o;
      int idx = 0;
      e = parse_obj_line(t, lookup, idx, o);
      // Indices must run 0, 1, 2 and so on in file order, since the position in d.objs is what
      // remains of them.
      if (e.empty() && idx != static_cast<int>(d.objs.size()))
        e = "objective index " + std::to_string(d.objs.size());
      if (e.empty()) d.objs.push_back(std::move(o));
    } else if (sec == Sec::kScen) {
      e = scenario(t);
    } else {
      DPwl w;
      e = parse_pwl_line(t, lookup, w);
      if (e.empty()) d.pwl.push_back(std::move(w));
    }
    return e.empty() || r.fail_at(ln, e);
  }

  std::string scenario(const std::vector<std::string_view> &t) {
    ModelData &d = r.d;
    if (rowat_rows != d.bulk.size()) {  // rows by name, made once they are all read
      rowat.clear();
      // emplace keeps the first row when a name occurs twice.
      for (std::size_t i = 0; i < d.bulk.size(); ++i) rowat.emplace(d.bulk.names[i], static_cast<int>(i));
      rowat_rows = d.bulk.size();
    }
    ColumnLookup rowpos = [this](std::string_view n) {
      auto it = rowat.find(std::string(n));
      return it == rowat.end() ? -1 : it->second;
    };
    DScen x;
    int idx = 0;
    std::string e = parse_scen_line(t, lookup, rowpos, idx, x);
    if (e.empty() && idx != static_cast<int>(d.scen.size()))
      e = "scenario index " + std::to_string(d.scen.size());
    if (e.empty()) d.scen.push_back(std::move(x));
    return e;
  }
};

// After the last section: the column names and the types the sections
// gave, merged quadratic terms and objectives.
bool finish(Reader &r, const std::string &path, std::string &err) {
  ModelData &d = r.d;
  // No column can be added from here on, as the table gives up its index and its names.
  r.colidx.drop_index();
  d.colnames = std::move(r.colidx.names);  // inserted in column order
  for (int j = 0; j < d.ncols(); ++j) {
    // Binary wins over the other two flags. Defaults are filled in here, not when the section is
    // read, because Bounds may come before or after it: a binary fixed by "x = 1" keeps both
    // bounds at 1.
    if (r.isbin[j]) {
      d.vtype[j] = 'B';
      if (!r.lbset[j]) d.lb[j] = 0.0;
      if (!r.ubset[j]) d.ub[j] = 1.0;
    } else if (r.isint[j]) {
      d.vtype[j] = r.issemi[j] ? 'N' : 'I';
    } else if (r.issemi[j]) {
      d.vtype[j] = 'S';
    }
  }
  merge_quad(d.qobj);
  std::vector<int> slot;
  if (!d.objs.empty()) {
    if (d.objs.size() < 2) {
      err = "Error reading '" + path + "': expected two or more objectives in MultiObj";
      return false;
    }
    for (std::size_t k = 1; k < d.objs.size(); ++k) merge_lin(d.objs[k].terms, slot);
    // The first objective takes its constant from the objective section, where the pieces were
    // summed.
    d.objs[0].con = d.objcon;
  }
  return true;
}

}  // namespace

// Gathers tokens in toks and hands them to take_section when the section, or a complete part of
// it, ends. A failure leaves the loop with its text in r.err; the checks after the loop turn that
// into the result.
bool read_lp(LineSource &src, const std::string &path, ModelData &d, std::string &err) {
  Reader r{path, d};
  // Sections are parsed as they end; constraints as soon as the next one
  // starts ("name:" at the start of a line), so only a little text is held.
  Sec sec = Sec::kNone;
  // Tells a file closed by End from one that merely ran out; lines after End are not read.
  bool ended = false;
  std::vector<Tok> toks, lt;
  OwnLines own{r};
  std::string_view line;
  // depth counts open brackets, so that a long objective is not cut inside a "[ ... ]" block.
  int lineno = 0, depth = 0;
  while (src.next(line)) {
    lineno = src.lineno();
    r.lastline = lineno;
    // Has to come before comments are stripped, since to the rest of the reader this line is a
    // comment.
    if (sec == Sec::kNone && line.substr(0, 8) == "\\ Model ") {  // the writer's name line
      d.name = std::string(line.substr(8));
      continue;
    }
    const auto bs = line.find('\\');
    if (bs != std::string_view::npos) line = line.substr(0, bs);
    auto words = split_blanks(line);
    if (words.empty()) continue;
    std::size_t skip = 1;
    const Sec next = section_start(words, skip, d.sense);
    if (next != Sec::kNone) {
      // The gathered tokens belong to the section being left, so they are parsed before sec
      // changes.
      if (!take_section(r, sec, toks)) break;
      if (next == Sec::kEnd) { ended = true; break; }
      sec = next;
      // The words are views into line, so the text after the keyword can be found by pointer:
      // "Minimize obj: x" leaves " obj: x".
      const char *rest = words[skip - 1].data() + words[skip - 1].size();
      line = std::string_view(rest, line.data() + line.size() - rest);
    }
    if (sec == Sec::kNone) {
      r.fail_at(lineno, "a section such as Minimize or Maximize");
      break;
    }
    if (OwnLines::holds(sec)) {
      if (!own.take(sec, lineno, line)) break;
      continue;
    }
    std::string bad;
    lt.clear();
    if (!tokenize(line, lineno, lt, bad)) {
      r.fail_at(lineno, "a valid token instead of '" + bad + "'");
      break;
    }
    // A label that opens a line completes the rows gathered so far. Labels in mid-line need no
    // split here, as constraints() loops over several rows.
    if (sec == Sec::kCons && !toks.empty() && lt.size() >= 2 && lt[0].k == Tk::kName &&
        lt[1].k == Tk::kColon && !take_section(r, sec, toks))
      break;
    // A bound ends with a number or a name and cannot go on with anything but
    // a comparison (or "free"): the bounds so far are taken before such a
    // line, so a long section is never held whole.
    if (sec == Sec::kBounds && !toks.empty() && !lt.empty() &&
        (toks.back().k == Tk::kNum || toks.back().k == Tk::kName) && lt[0].k != Tk::kCmp &&
        !(lt[0].k == Tk::kName && lower(lt[0].s) == "free") && !take_section(r, sec, toks))
      break;
    for (Tok &t : lt) {
      if (t.k == Tk::kLbr) ++depth;
      if (t.k == Tk::kRbr) --depth;
      toks.push_back(std::move(t));
    }
    // Lists of names have no construct that spans lines, so each line is taken at once.
    if ((sec == Sec::kGen || sec == Sec::kBin || sec == Sec::kSemi) && !take_section(r, sec, toks)) break;
    // A long objective is taken a line at a time where a line ends a term.
    if (sec == Sec::kObj && depth == 0 && toks.size() > 4096 && toks.back().k == Tk::kName &&
        !take_section(r, sec, toks))
      break;
  }
  if (!r.err.empty()) {
    err = r.err;
    return false;
  }
  // A read error ends the loop just as the end of the file does, so it is tested before the
  // missing End, which would otherwise be blamed.
  if (src.error()) {
    err = src.error_text();
    return false;
  }
  if (!ended) {
    r.fail_at(lineno + 1, "End");
    err = r.err;
    return false;
  }
  return finish(r, path, err);
}

}  // namespace vrx::files
