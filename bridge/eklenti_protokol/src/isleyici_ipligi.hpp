// Marks the threads that run a connection's handler. A reply made on such a
// thread waits for room in the outgoing queue rather than being refused: the
// handler answers the request it was just given, and while it waits no next
// frame is read, which is the backpressure a flooding peer meets.
#pragma once

namespace protokol {

class Istemci;

class IsleyiciIpligi {
public:
    // The current thread runs `i`'s handler until this object goes.
    explicit IsleyiciIpligi(const Istemci* i) noexcept : onceki_(simdiki_) { simdiki_ = i; }
    ~IsleyiciIpligi() { simdiki_ = onceki_; }
    IsleyiciIpligi(const IsleyiciIpligi&) = delete;
    IsleyiciIpligi& operator=(const IsleyiciIpligi&) = delete;

    static bool Mi(const Istemci* i) noexcept { return simdiki_ == i; }

private:
    inline static thread_local const Istemci* simdiki_ = nullptr;
    const Istemci* onceki_;
};

}  // namespace protokol
