// The job manager setting (CSManager) as every text shows it: the library's
// log, its error texts and its worker's output, and the module's parameter
// change lists all mask it here, so that no password shows anywhere.
// Header-only: the library and the module each compile it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrx {

// The secrets a job manager setting holds, as [begin, end) spans of its
// text, in order and apart:
//  - the password of user:password@ in a URI, up to the LAST '@' (a
//    password may hold '?', '/', '@' or ':'), whatever the scheme
//    (postgresql://, https://, ...) and in malformed forms too
//    (postgresql:/user:pw@..., postgres//user:pw@...);
//  - the value of every KEY=value whose key ends in "password" (a URI's
//    query parameter up to the next '&', a key=value connection string's
//    value up to the next blank, or quoted).
// An absolute path (a local job store) holds none.
inline std::vector<std::pair<std::size_t, std::size_t>> manager_secrets(std::string_view s) {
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
  // KEY=value pairs whose key ends in "password" (password, sslpassword),
  // in any case: a URI's query parameter (after '?' or '&') up to the next
  // '&', else a connection string's value up to the next blank, or quoted.
  for (std::size_t k = 0; k + 8 <= s.size(); ++k) {
    bool match = true;
    for (std::size_t j = 0; j < 8 && match; ++j) {
      char c = s[k + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == "password"[j];
    }
    if (!match) continue;
    std::size_t key = k;
    while (key > 0 && s[key - 1] != '?' && s[key - 1] != '&' && s[key - 1] != ' ' &&
           s[key - 1] != '\t' && s[key - 1] != '\n' && s[key - 1] != '=')
      --key;
    const bool query = key > 0 && (s[key - 1] == '?' || s[key - 1] == '&');
    std::size_t v = k + 8;
    while (v < s.size() && (s[v] == ' ' || s[v] == '\t')) ++v;
    if (v >= s.size() || s[v] != '=') continue;
    ++v;
    while (!query && v < s.size() && (s[v] == ' ' || s[v] == '\t')) ++v;
    std::size_t end = v;
    if (!query && v < s.size() && s[v] == '\'') {
      for (end = v + 1; end < s.size() && s[end] != '\''; ++end)
        if (s[end] == '\\' && end + 1 < s.size()) ++end;
      end = end < s.size() ? end + 1 : end;
    } else {
      while (end < s.size() && (query ? s[end] != '&' : s[end] != ' ' && s[end] != '\t' &&
                                                         s[end] != '\n'))
        ++end;
    }
    if (end > v) out.emplace_back(v, end);
    k = end > k ? end - 1 : k;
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
inline std::string shown_manager(std::string_view s) {
  std::string out;
  std::size_t from = 0;
  for (const auto &[begin, end] : manager_secrets(s)) {
    out.append(s.substr(from, begin - from));
    out += "***";
    from = end;
  }
  out.append(s.substr(from));
  return out;
}

}  // namespace vrx
