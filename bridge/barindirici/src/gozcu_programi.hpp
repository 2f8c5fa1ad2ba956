// The watcher program (`gozcu-3`, installed under libexec/protokol): on
// Linux a plugin runs under it when the host finds it, instead of under a
// watcher forked from the bridge. A fork copies the bridge's page tables,
// which grow with every plugin's threads, and a forked watcher keeps that
// copy for the plugin's life: a thousand plugins held gigabytes and each
// start took longer than the last. The program is started without a copy
// (vfork, hazir_gozcu.hpp) and holds only its own few pages.
//
// Looked for in the build tree it was built in, then where it was to be
// installed; when it is in neither, the watcher is forked as before.
#pragma once

namespace protokol::detail {

// The program's path, or nullptr when the watcher is forked.
const char* GozcuProgrami() noexcept;

// For the tests of both ways: false makes every start after it fork the
// watcher; true goes back to the program, if it was found.
void GozcuProgramiKullan(bool kullan) noexcept;

// For the tests that run as another user, who may not reach the build
// tree: the program at `yol` (which must outlive its use) instead.
void GozcuProgramiYerine(const char* yol) noexcept;

}  // namespace protokol::detail
