#include "walk.h"

#include <array>
#include <cstdint>

#include "fault.h"
#include "stats.h"

void walk_classes(Integers& in, ClassSink& out) {
    std::int32_t t;  // number of classes the input announces
    if (!in.next(t)) return;  // nothing but white space: no classes
    for (std::int64_t i = 1; i <= t; ++i) {
        std::int32_t n;  // number of values in this class
        if (!in.next(n)) in.reject_at_end({.kind = Fault::Kind::classes_missing, .got = i - 1, .of = t});
        if (n < 1 || n > kLargestClass) in.reject_last({.kind = Fault::Kind::bad_value_count, .class_number = i, .got = n});
        alignas(32) std::array<std::int32_t, kClassSlots> a;  // the class's values
        const int got = in.take(a.data(), n);
        if (got < n) in.reject_at_end({.kind = Fault::Kind::values_missing, .class_number = i, .got = got, .of = n});
        out.add(i, a.data(), n);
    }
    // Whatever follows the last announced class is not read.
    in.finish();
}
