// The watcher program (`gozcu-3`, installed under libexec/protokol): on
// Linux a plugin runs under it when the host finds it, instead of under a
// watcher forked from the bridge. A fork copies the bridge's page tables,
// which grow with every plugin's threads, and a forked watcher keeps that
// copy for the plugin's life: a thousand plugins held gigabytes and each
// start took longer than the last. The program is started without a copy
// (vfork, hazir_gozcu.hpp) and holds only its own few pages.
//
// Looked for where the library is, wherever the install was moved to,
// once, at the first start, in this order:
//   1. a shared library: relative to the library's own file (dladdr), in
//      the install's layout (`<libdir>/../libexec/protokol/gozcu-3`);
//   2. relative to the running program (/proc/self/exe), as installed in
//      the same prefix (`<bindir>/../libexec/protokol/gozcu-3`): a static
//      library is part of the program;
//   3. the build tree's program, for the programs built in that tree (its
//      tests, examples and benchmarks register it before main, from a
//      source the installed library is never built with) while the
//      running program is inside the tree;
//   4. the path it was to be installed at (the prefix given when
//      configuring).
// The folder under the prefix is PROTOKOL_GOZCU_DIZINI (libexec/protokol
// when empty); an absolute one is looked in alone. When the program is in
// none of these the watcher is forked as before, and GozcuProgramiYoklugu
// says why.
#pragma once

namespace protokol::detail {

// The program's path, or nullptr when the watcher is forked.
const char* GozcuProgrami() noexcept;

// Why GozcuProgrami() is nullptr, one line for the trace: where the
// program was looked for, or that it is turned off (GozcuProgramiKullan);
// nullptr when the program is used. On Windows, which has no watcher,
// that it has none.
const char* GozcuProgramiYoklugu() noexcept;

// For the tests of both ways: false makes every start after it fork the
// watcher; true goes back to the program, if it was found.
void GozcuProgramiKullan(bool kullan) noexcept;

// For the tests that run as another user, who may not reach the build
// tree: the program at `yol` (which must outlive its use) instead.
void GozcuProgramiYerine(const char* yol) noexcept;

// The build tree's program at `program`, used by a program running inside
// the build tree `agac` (both must outlive the process). Called before
// main by a source that only the build tree's own programs are built with.
void GozcuProgramiDerlemede(const char* program, const char* agac) noexcept;

}  // namespace protokol::detail
