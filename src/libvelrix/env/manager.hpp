// The job manager setting (CSManager): which job service it names, and its
// text with the password taken out, for everything that shows it.
#pragma once

#include <string>

namespace vrx {

// True for a PostgreSQL connection URI (postgresql:// or postgres://).
bool is_database_uri(const std::string &manager);
// Why the setting names no job service at all (a PostgreSQL URI without
// its "//", a relative path); empty when it is well formed or the URI of
// another kind of service.
std::string malformed_manager(const std::string &manager);
// The forms of the setting this library accepts, for the texts that refuse
// a malformed one.
inline constexpr const char *kManagerForms =
    "a PostgreSQL URI (postgresql://[user@]host[:port]/database or postgres://...), "
    "the absolute path of a local job store, or empty for the default local store";
// The setting as it may be shown: a URI's password (user:password@) and any
// password=... query value replaced by "***"; other texts unchanged.
std::string shown_manager(const std::string &manager);

}  // namespace vrx
