/*
 * Decides which names go into a model file, keeping a given name only if it fits the format's rule
 * and is not yet taken, and making up prefix plus index otherwise. The set used is filled by
 * file_names and belongs to the caller, so calls sharing it get names distinct from each other,
 * and earlier calls win.
 */
#include "files/model/filenames.hpp"

#include <cctype>
#include <cstring>

namespace vrx::files {

namespace {

// Ignores case, so "Free" and "FREE" are refused as well.
bool lp_keyword(const std::string &n) {
  static const char *words[] = {
      "st", "s.t.", "subject", "such", "bounds", "bound", "general", "generals", "gen",
      "integer", "integers", "binary", "binaries", "bin", "semi", "semis",
      "semi-continuous", "sos", "end", "free", "inf", "infinity", "minimize",
      "maximize", "minimise", "maximise", "min", "max", "minimum", "maximum",
      "genconstrs", "multiobj", "pwlobj", "scenarios"};
  std::string l;
  for (char c : n) l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char *w : words)
    if (l == w) return true;
  return false;
}

}  // namespace

bool name_fits(const std::string &n, NameRule rule) {
  if (n.empty() || n == "-") return false;
  for (unsigned char c : n)
    if (c <= ' ' || c == 0x7f) return false;
  if (rule == NameRule::kMps) return n[0] != '*' && n[0] != '$';
  const unsigned char f = static_cast<unsigned char>(n[0]);
  if (std::isdigit(f) || f == '.' || f == '[' || f == ']' || f == '\\') return false;
  // c cannot be zero here, since control characters were refused above; strchr would match the
  // terminator.
  for (unsigned char c : n)
    if (std::strchr("+-*/^:<>=\\", c)) return false;
  // "e5" could be taken for an exponent after a number; "e" and "ex1" are allowed.
  if ((f == 'e' || f == 'E') && n.size() > 1 && std::isdigit(static_cast<unsigned char>(n[1])))
    return false;
  return !lp_keyword(n);
}

std::vector<std::string> file_names(const std::vector<std::string> &given,
                                    const char *prefix, bool generated,
                                    NameRule rule,
                                    std::unordered_set<std::string> &used) {
  std::vector<std::string> out(given.size());
  std::vector<std::size_t> later;
  if (!generated)
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (name_fits(given[i], rule) && used.insert(given[i]).second)
        out[i] = given[i];
      else
        later.push_back(i);
    }
  // Runs after all fitting given names are claimed. With prefix "x", the names "" and "x0" become
  // "_x0" and "x0": the second keeps its name and the first gives way.
  auto gen = [&](std::size_t i) {
    std::string n = prefix + std::to_string(i);
    while (!used.insert(n).second) n = "_" + n;
    out[i] = std::move(n);
  };
  if (generated)
    for (std::size_t i = 0; i < given.size(); ++i) gen(i);
  else
    for (std::size_t i : later) gen(i);
  return out;
}

}  // namespace vrx::files
