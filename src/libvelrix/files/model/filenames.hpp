// Element names as written to model files: a name the format cannot carry
// (empty, with blanks or, in LP files, with operator characters), or one
// already used, is replaced by a generated name (C<j>, R<i>, QC<k>, GC<k>);
// .rew and .rlp files use generated names only.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace vrx::files {

enum class NameRule { kMps, kLp };

bool name_fits(const std::string &n, NameRule rule);

// One name per element, unique within `used` (which is extended).
std::vector<std::string> file_names(const std::vector<std::string> &given,
                                    const char *prefix, bool generated,
                                    NameRule rule,
                                    std::unordered_set<std::string> &used);

}  // namespace vrx::files
