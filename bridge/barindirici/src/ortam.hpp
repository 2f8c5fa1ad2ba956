// A child's environment: the bridge's own, or the allowed part of it, with
// the given variables set.
#pragma once

#include <protokol/surec.hpp>

#include <string>
#include <utility>
#include <vector>

namespace protokol::detail {

// "NAME=VALUE" entries of `ortam` (a null-terminated array as `environ`):
// all of them, or with `a.temizOrtam` those `a.izinliOrtam` names; then
// each of `a.ortam` replacing the entry of its name or added at the end.
// On Windows names compare without regard to case, as the system does.
std::vector<std::string> ortamKur(char* const* ortam, const SurecAyarlari& a);

}  // namespace protokol::detail
