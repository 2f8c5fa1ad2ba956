// Inside the library (detay/): not part of its API; it may change without
// notice. Installed because `Sinyal`, `Izci` and the host's `Surec` hold one.
//
// A mutex and its scoped holder, annotated so that clang's -Wthread-safety
// checks which fields are touched without the lock they are guarded by. The
// library's layers all guard their fields with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define PROTOKOL_ESIK(x) __attribute__((x))
#else
#define PROTOKOL_ESIK(x)
#endif

#define PROTOKOL_YETKI(ad) PROTOKOL_ESIK(capability(ad))
#define PROTOKOL_KAPSAMLI_YETKI PROTOKOL_ESIK(scoped_lockable)
#define PROTOKOL_KORUR(k) PROTOKOL_ESIK(guarded_by(k))
#define PROTOKOL_ALIR(...) PROTOKOL_ESIK(acquire_capability(__VA_ARGS__))
#define PROTOKOL_BIRAKIR(...) PROTOKOL_ESIK(release_capability(__VA_ARGS__))
#define PROTOKOL_TUTMADAN(...) PROTOKOL_ESIK(locks_excluded(__VA_ARGS__))
#define PROTOKOL_GEREKTIRIR(...) PROTOKOL_ESIK(requires_capability(__VA_ARGS__))
#define PROTOKOL_TUTULDUGUNU_BILDIRIR(...) PROTOKOL_ESIK(assert_capability(__VA_ARGS__))
// On a lock's declaration: the locks it is taken before (ONCE) or after
// (SONRA) when both are held, as belgeler/mimari.md's "Lock order" gives
// them. Only clang's -Wthread-safety-beta checks them, where one function
// takes both, and that the edges form no cycle; an edge whose other lock
// is private to another class, or is taken in a callee, is in the table only.
#define PROTOKOL_ONCE_ALINIR(...) PROTOKOL_ESIK(acquired_before(__VA_ARGS__))
#define PROTOKOL_SONRA_ALINIR(...) PROTOKOL_ESIK(acquired_after(__VA_ARGS__))

namespace protokol::detail {

// Not recursive. Held only through KilitTut.
class PROTOKOL_YETKI("mutex") Kilit {
public:
    // Tells the analysis that the caller holds this lock where it cannot see
    // it taken: in a function run under the lock by another, such as a
    // condition that `detail::bekle` runs.
    // Checks nothing at run time.
    void Tutuluyor() const PROTOKOL_TUTULDUGUNU_BILDIRIR(this) {}

private:
    friend class KilitTut;
    std::mutex m_;
};

// Holds a `Kilit` for its scope. Its waits on a condition variable let the
// lock go meanwhile and hold it again when they return, as the analysis
// assumes of the whole scope.
class PROTOKOL_KAPSAMLI_YETKI KilitTut {
public:
    explicit KilitTut(Kilit& k) PROTOKOL_ALIR(k) : l_(k.m_) {}
    ~KilitTut() PROTOKOL_BIRAKIR() {}
    KilitTut(const KilitTut&) = delete;
    KilitTut& operator=(const KilitTut&) = delete;

    void Bekle(std::condition_variable& cv) { cv.wait(l_); }
    template <class Saat, class Sure>
    std::cv_status BekleKadar(std::condition_variable& cv, const std::chrono::time_point<Saat, Sure>& sonAn) {
        return cv.wait_until(l_, sonAn);
    }
    template <class Rep, class Per>
    std::cv_status BekleSure(std::condition_variable& cv, const std::chrono::duration<Rep, Per>& sure) {
        return cv.wait_for(l_, sure);
    }

private:
    std::unique_lock<std::mutex> l_;
};

}  // namespace protokol::detail
