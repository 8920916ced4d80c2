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
//    escaping any character, the quote too).
// An absolute path (a local job store) holds none.
inline std::vector<std::pair<std::size_t, std::size_t>> manager_secrets(
    std::string_view s, const std::vector<std::string> &more = {}) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (s.empty() || s[0] == '/') return out;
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
  // Whether a key, percent-decoded and in any case, is secret.
  auto secret_key = [&more](std::string_view key) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    std::string plain;
    for (std::size_t k = 0; k < key.size(); ++k) {
      char c = key[k];
      if (c == '%' && k + 2 < key.size() && hex(key[k + 1]) >= 0 && hex(key[k + 2]) >= 0) {
        c = static_cast<char>(hex(key[k + 1]) * 16 + hex(key[k + 2]));
        k += 2;
      }
      plain += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    constexpr std::string_view word = "password";
    if (plain.size() >= word.size() && plain.compare(plain.size() - word.size(), word.size(), word) == 0)
      return true;
    for (std::string_view known : kSecretConnKeys)
      if (plain == known) return true;
    for (const std::string &known : more) {
      bool same = known.size() == plain.size();
      for (std::size_t k = 0; same && k < known.size(); ++k) {
        const char c = known[k];
        same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == plain[k];
      }
      if (same) return true;
    }
    return false;
  };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // A URI's query parameters: each key after '?' or '&', up to '=', its
  // value up to the next '&'.
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] != '?' && s[k] != '&') continue;
    std::size_t eq = k + 1;
    while (eq < s.size() && s[eq] != '=' && s[eq] != '&' && s[eq] != '?') ++eq;
    if (eq >= s.size() || s[eq] != '=' || !secret_key(s.substr(k + 1, eq - k - 1))) continue;
    std::size_t end = eq + 1;
    while (end < s.size() && s[end] != '&') ++end;
    if (end > eq + 1) out.emplace_back(eq + 1, end);
  }
  // key=value pairs as libpq reads a connection string: a key up to '=' or
  // a blank, blanks around the '=', a value quoted or up to a blank, a
  // backslash escaping the character after it in both.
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
    // a key is a word (a URI's query is read above)
    bool word = key_end > key;
    for (std::size_t j = key; j < key_end && word; ++j) {
      const char c = s[j];
      word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c == '%';
    }
    if (k > v && word && secret_key(s.substr(key, key_end - key))) out.emplace_back(v, k);
  }
  // in order, overlapping spans joined
  for (std::size_t i = 1; i < out.size(); ++i)
    for (std::size_t j = i; j > 0 && out[j].first < out[j - 1].first; --j) std::swap(out[j], out[j - 1]);
  std::vector<std::pair<std::size_t, std::size_t>> joined;
  for (const auto &span : out) {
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
