// Where the isolation tests find the fixture plugin and the watcher
// program: copies of them when the tests run as a user they drop to.
#pragma once

#include <string>

namespace barindirici_test {

extern std::string kusurluEklentiYolu;
extern std::string gozcuProgramiYolu;  // "" when the watcher is forked

}  // namespace barindirici_test
