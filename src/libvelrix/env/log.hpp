// Text checks for what the library logs and stores: log lines and string
// parameter values are always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vrx {

bool is_valid_utf8(std::string_view s);
// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace vrx
