// What the plugin writes to its standard output that is no frame: seen
// through a frame splitter over its output, and told among the lines of
// its standard error, so that the default receiver prints it, a start
// that fails for it quotes it, and a call that fails for it is explained.
#pragma once

#include <protokol/akis.hpp>

#include <functional>
#include <memory>
#include <string>

namespace protokol::detail {

// The source to hand the connection, reading from `ic`; each finding goes
// to `bildir` as one line beginning with "(host) ".
std::shared_ptr<Kaynak> ciktiyiGozle(std::shared_ptr<Kaynak> ic, std::function<void(std::string)> bildir);

}  // namespace protokol::detail
