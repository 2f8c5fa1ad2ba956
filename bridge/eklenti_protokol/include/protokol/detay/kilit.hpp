// Inside the library (detay/): what the connection is built from, not
// part of its API; it may change without notice.
// A mutex and its scoped holder, annotated so that clang's -Wthread-safety
// checks which fields are touched without the lock they are guarded by.
#pragma once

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

namespace protokol {

// Not recursive.
class PROTOKOL_YETKI("mutex") Kilit {
public:
    void lock() PROTOKOL_ALIR() { m_.lock(); }
    void unlock() PROTOKOL_BIRAKIR() { m_.unlock(); }

private:
    std::mutex m_;
};

class PROTOKOL_KAPSAMLI_YETKI KilitTut {
public:
    explicit KilitTut(Kilit& k) PROTOKOL_ALIR(k) : k_(k) { k_.lock(); }
    ~KilitTut() PROTOKOL_BIRAKIR() { k_.unlock(); }
    KilitTut(const KilitTut&) = delete;
    KilitTut& operator=(const KilitTut&) = delete;

private:
    Kilit& k_;
};

}  // namespace protokol
