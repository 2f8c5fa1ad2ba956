// The plugin host: the bridge's side of running plugins. Include this one
// header; link `protokol::barindirici`.
#pragma once

#include <protokol/eklenti.hpp>
#include <protokol/eklentiler.hpp>
#include <protokol/surec.hpp>
