// The job manager setting (CSManager) as every text shows it: the library's
// log, its error texts and its worker's output, and the module's parameter
// change lists all mask it here, so that no password or other secret
// shows anywhere.  Header-only: the library and the module each compile it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrx {

// The connection keys libpq marks as secret (its options' display flag
// '*'), as of libpq 18: where libpq is loaded, the library adds those the
// loaded one marks (secret_conn_keys(), env/manager.hpp).
inline constexpr std::string_view kSecretConnKeys[] = {"password", "sslpassword",
                                                       "oauth_client_secret"};

namespace manager_text {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// How deep values inside values are read (a value that is itself a
// connection string, holding another): deeper than libpq ever reads.
inline constexpr int kNestedMost = 4;

inline bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline int hex(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Whether a key, percent-decoded and in any case, is secret: one of
// kSecretConnKeys or of `more`, or any key ending in "password".
inline bool secret_key(std::string_view key, const std::vector<std::string> &more) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string plain;
  for (std::size_t k = 0; k < key.size(); ++k) {
    char c = key[k];
    if (c == '%' && k + 2 < key.size() && hex(key[k + 1]) >= 0 && hex(key[k + 2]) >= 0) {
      c = static_cast<char>(hex(key[k + 1]) * 16 + hex(key[k + 2]));
      k += 2;
    }
    plain += lower(c);
  }
  constexpr std::string_view word = "password";
  if (plain.size() >= word.size() && plain.compare(plain.size() - word.size(), word.size(), word) == 0)
    return true;
  for (std::string_view known : kSecretConnKeys)
    if (plain == known) return true;
  for (const std::string &known : more) {
    bool same = known.size() == plain.size();
    for (std::size_t k = 0; same && k < known.size(); ++k) same = lower(known[k]) == plain[k];
    if (same) return true;
  }
  return false;
}

// A value as libpq reads it, and where each of its characters begins in
// the text read (at[k]); at[size] is where the last one ends.
struct Read {
  std::string text;
  std::vector<std::size_t> at;
};

// A URI's query value [begin, end): its %XX escapes decoded (a '%' without
// two hexadecimal digits kept as written).
inline Read percent_read(std::string_view s, std::size_t begin, std::size_t end) {
  Read r;
  for (std::size_t k = begin; k < end; ++k) {
    r.at.push_back(k);
    if (s[k] == '%' && k + 2 < end && hex(s[k + 1]) >= 0 && hex(s[k + 2]) >= 0) {
      r.text += static_cast<char>(hex(s[k + 1]) * 16 + hex(s[k + 2]));
      k += 2;
    } else {
      r.text += s[k];
    }
  }
  r.at.push_back(end);
  return r;
}

// A connection string's value [begin, end): quoted ('...', its quotes
// taken off) or not, each backslash dropped and the character after it kept.
inline Read conninfo_read(std::string_view s, std::size_t begin, std::size_t end) {
  Read r;
  const bool quoted = begin < end && s[begin] == '\'';
  std::size_t k = quoted ? begin + 1 : begin;
  for (; k < end && !(quoted && s[k] == '\''); ++k) {
    r.at.push_back(k);
    if (s[k] == '\\' && k + 1 < end) ++k;
    r.text += s[k];
  }
  r.at.push_back(k);
  return r;
}

// Whether libpq would read a value as a connection string of its own (as
// it reads a database name): it holds an '=', or begins as a URI.
inline bool connection_string(std::string_view v) {
  return v.find('=') != std::string_view::npos || v.rfind("postgresql://", 0) == 0 ||
         v.rfind("postgres://", 0) == 0;
}

inline void find_secrets(std::string_view s, const std::vector<std::string> &more, int depth, Spans &out);

// The secrets inside a value that is a connection string, as spans of the
// text the value was read from.
inline void find_nested(const Read &value, const std::vector<std::string> &more, int depth, Spans &out) {
  if (depth >= kNestedMost || !connection_string(value.text)) return;
  Spans inner;
  find_secrets(value.text, more, depth + 1, inner);
  for (const auto &[begin, end] : inner) out.emplace_back(value.at[begin], value.at[end]);
}

// The spans of user:password@ in a URI, up to the LAST '@', whatever the
// scheme and in malformed forms too.
inline void find_userinfo(std::string_view s, Spans &out) {
  auto scheme_like = [&](std::size_t end) {
    if (end == 0) return false;
    for (std::size_t k = 0; k < end; ++k) {
      const char c = s[k];
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
                      c == '-' || c == '.' || (k > 0 && c >= '0' && c <= '9');
      if (!ok) return false;
    }
    return true;
  };
  // Where user:password@ would begin: after "scheme://", else after
  // "scheme:" and its slashes, else at the start.
  std::size_t start = 0;
  const bool uri = s.find("://") != std::string_view::npos && scheme_like(s.find("://"));
  if (uri) {
    start = s.find("://") + 3;
  } else if (const std::size_t c = s.find(':'); c != std::string_view::npos && scheme_like(c)) {
    start = c + 1;
    while (start < s.size() && s[start] == '/') ++start;
  }
  const std::size_t at = s.rfind('@');
  if (at != std::string_view::npos && at > start) {
    const std::size_t colon = s.substr(0, at).find(':', start);
    if (colon != std::string_view::npos && colon + 1 < at) out.emplace_back(colon + 1, at);
  }
}

// A URI's query parameters: each key after '?' or '&', up to '=', its
// value up to the next '&'.  A secret key's value is a secret; any other
// value is read (percent-decoded) for secrets inside it.
inline void find_query(std::string_view s, const std::vector<std::string> &more, int depth, Spans &out) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] != '?' && s[k] != '&') continue;
    std::size_t eq = k + 1;
    while (eq < s.size() && s[eq] != '=' && s[eq] != '&' && s[eq] != '?') ++eq;
    if (eq >= s.size() || s[eq] != '=') continue;
    std::size_t end = eq + 1;
    while (end < s.size() && s[end] != '&') ++end;
    if (secret_key(s.substr(k + 1, eq - k - 1), more)) {
      if (end > eq + 1) out.emplace_back(eq + 1, end);
    } else {
      find_nested(percent_read(s, eq + 1, end), more, depth, out);
    }
  }
}

// key=value pairs as libpq reads a connection string: a key up to '=' or
// a blank, blanks around the '=', a value quoted or up to a blank, a
// backslash escaping the character after it in both.  A secret key's value
// is a secret; any other value is read for secrets inside it.
inline void find_pairs(std::string_view s, const std::vector<std::string> &more, int depth, Spans &out) {
  for (std::size_t k = 0; k < s.size();) {
    while (k < s.size() && blank(s[k])) ++k;
    const std::size_t key = k;
    while (k < s.size() && s[k] != '=' && !blank(s[k])) ++k;
    const std::size_t key_end = k;
    while (k < s.size() && blank(s[k])) ++k;
    if (k >= s.size() || s[k] != '=') continue;  // no value: the next word is read as a key
    ++k;
    while (k < s.size() && blank(s[k])) ++k;
    const std::size_t v = k;
    if (k < s.size() && s[k] == '\'') {
      for (++k; k < s.size() && s[k] != '\''; ++k)
        if (s[k] == '\\' && k + 1 < s.size()) ++k;
      if (k < s.size()) ++k;
    } else {
      for (; k < s.size() && !blank(s[k]); ++k)
        if (s[k] == '\\' && k + 1 < s.size()) ++k;
    }
    if (k == v) continue;
    // a key is a word (a URI's query is read above)
    bool word = key_end > key;
    for (std::size_t j = key; j < key_end && word; ++j) {
      const char c = s[j];
      word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c == '%';
    }
    if (word && secret_key(s.substr(key, key_end - key), more))
      out.emplace_back(v, k);
    else
      find_nested(conninfo_read(s, v, k), more, depth, out);
  }
}

inline void find_secrets(std::string_view s, const std::vector<std::string> &more, int depth, Spans &out) {
  if (s.empty() || s[0] == '/') return;
  find_userinfo(s, out);
  find_query(s, more, depth, out);
  find_pairs(s, more, depth, out);
}

}  // namespace manager_text

// The secrets a job manager setting holds, as [begin, end) spans of its
// text, in order and apart:
//  - the password of user:password@ in a URI, up to the LAST '@' (a
//    password may hold '?', '/', '@' or ':'), whatever the scheme
//    (postgresql://, https://, ...) and in malformed forms too
//    (postgresql:/user:pw@..., postgres//user:pw@...);
//  - the value of every KEY=value whose key is secret, in any case: one of
//    kSecretConnKeys or of `more`, or any key ending in "password"; its key
//    read as libpq reads it: a URI's query parameter (after '?' or '&', up
//    to the next '&') with its key percent-decoded (?pass%77ord= is
//    password=), and a key=value connection string's value, unquoted up to
//    the next blank that no backslash escapes, or quoted (a backslash
//    escaping any character, the quote too);
//  - the same inside any other value that libpq would read as a connection
//    string of its own (one holding an '=', or a URI: the form of a
//    database name libpq expands), read as libpq reads that value first
//    (a query value percent-decoded, a quoted one unquoted and unescaped):
//    dbname='host=h password=S' holds S, and so does
//    ?dbname=host%3Dh%20password%3DS.
// An absolute path (a local job store) holds none.
inline std::vector<std::pair<std::size_t, std::size_t>> manager_secrets(
    std::string_view s, const std::vector<std::string> &more = {}) {
  manager_text::Spans out;
  manager_text::find_secrets(s, more, 0, out);
  // in order, overlapping spans joined
  for (std::size_t i = 1; i < out.size(); ++i)
    for (std::size_t j = i; j > 0 && out[j].first < out[j - 1].first; --j) std::swap(out[j], out[j - 1]);
  manager_text::Spans joined;
  for (const auto &span : out) {
    if (span.first >= span.second) continue;
    if (!joined.empty() && span.first <= joined.back().second) {
      if (span.second > joined.back().second) joined.back().second = span.second;
    } else {
      joined.push_back(span);
    }
  }
  return joined;
}

// The setting as it may be shown: each secret replaced by "***".
inline std::string shown_manager(std::string_view s, const std::vector<std::string> &more = {}) {
  std::string out;
  std::size_t from = 0;
  for (const auto &[begin, end] : manager_secrets(s, more)) {
    out.append(s.substr(from, begin - from));
    out += "***";
    from = end;
  }
  out.append(s.substr(from));
  return out;
}

}  // namespace vrx
