// A child's environment: the bridge's own with the given variables set.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace protokol::detail {

// "NAME=VALUE" entries of `ortam` (a null-terminated array as `environ`),
// each of `ekler` replacing the entry of its name or added at the end.
// On Windows names compare without regard to case, as the system does.
std::vector<std::string> ortamKur(char* const* ortam, const std::vector<std::pair<std::string, std::string>>& ekler);

}  // namespace protokol::detail
