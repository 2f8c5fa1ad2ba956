// The benchmark's deterministic ~1 MiB JSON document.
#pragma once

#include <string>

namespace bench {

// An array of ten thousand small objects with strings, numbers and nested
// arrays; every seventh string holds <, > or & (escaped when framed).
std::string BuyukBelge();

}  // namespace bench
