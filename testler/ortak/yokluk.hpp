// What only time can show did not happen: a call that must keep waiting, a
// write that must stay blocked, a wait that must not end before its signal.
// Where an event shows that the chance has passed (the writer thread's end,
// a later frame, the peer's answer), a test waits for that event instead;
// this is for the cases where there is none, and the test watches for a
// while.
//
// The bound keeps no test from failing on a slow machine: what must not
// happen does not happen however long one watches, so a watch too short
// for an emulator or a sanitizer only makes the check weaker there, never
// flaky. It only has to give a fault a fair chance to show on an ordinary
// machine with the whole suite running beside it: 100 ms is thousands of
// scheduler turns for a thread that is ready to run.
#pragma once

#include <chrono>
#include <utility>

namespace protokol::deneme {

inline constexpr std::chrono::milliseconds yoklukSuresi{100};

// Gives `bekle` yoklukSuresi to see the unwanted thing: called with that
// duration, it waits at most that long and says whether the thing
// happened. True if it did not.
template <class Bekle>
bool yoklukSuresindeOlmaz(Bekle&& bekle) {
    return !std::forward<Bekle>(bekle)(std::chrono::steady_clock::duration(yoklukSuresi));
}

}  // namespace protokol::deneme
