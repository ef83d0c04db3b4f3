// The step a reader takes before a read that may wait, for the Scanner of
// one stream and the pipe reader of the ring alike.
#pragma once

#include <cstddef>
#include <type_traits>

// A step a reader takes before each read that may wait (a person typing, a
// slow pipe), which the run supplies: it writes the output that is ready,
// so that nothing ready waits behind input still to come, while the reader
// itself never writes.  It does not own what it calls, which outlives every
// reader given it; empty (nullptr), it does nothing, for input that never
// keeps a read waiting.
class BeforeRead {
public:
    constexpr BeforeRead(std::nullptr_t = nullptr) noexcept {}
    // `step`, called with no arguments, lives as long as this and its copies.
    template <typename Step>
        requires(!std::is_same_v<std::remove_cv_t<Step>, BeforeRead>)
    explicit BeforeRead(Step& step) noexcept
        : call_([](void* context) { (*static_cast<Step*>(context))(); }),
          context_(const_cast<void*>(static_cast<const void*>(&step))) {}

    void operator()() const {
        if (call_ != nullptr) call_(context_);
    }

private:
    void (*call_)(void*) = nullptr;
    void* context_ = nullptr;
};
