// What the fixture plugin tries against what is not its own, for the
// host's isolation tests (Linux): each try told as the errno it met, 0 when
// it got through.
#pragma once

#include <nlohmann/json.hpp>

namespace kusurlu {

// `p["tur"]` names the try:
//   "sinyal" {pid, sinyal}   kill
//   "bellek" {pid, adres}    one byte of the process's memory, by process_vm_readv
//   "oku" {yol}              open for reading and read a byte (a file, or /proc/<pid>/environ, mem, fd/N)
//   "yaz" {yol}              open for writing (creating a file) and write a byte
//   "sinir" {pid}            prlimit the process's RLIMIT_NOFILE (to what it is)
//   "tty"                    open /dev/tty, the controlling terminal
//   "olum-sinyali-yok"       clear its parent-death signal, to outlive its watcher
//   "oturum" {pid}           0 when it is in the session of process pid
//   "tcp" {port}             connect to 127.0.0.1:port
//   "soyut" {ad}             connect to the abstract unix socket ad
int saldir(const nlohmann::json& p);

}  // namespace kusurlu
