// Fuzz target for libFuzzer: any bytes as input, arriving in pieces of any
// size, with reads and writes interrupted now and then; the outcome must be
// what the model of the report says.
//
// The first two bytes choose how the input arrives and output leaves; the
// rest is the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "interposed.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    IoPlan plan;
    plan.read_piece = data[0] % 17;              // 0: whole reads; else 1 to 16 bytes a read
    plan.write_piece = data[1] & 0x0f;           // 0: whole writes; else 1 to 15 bytes a write
    plan.interrupt_every = (data[1] >> 4) % 5;   // 0: never; else every 1st to 4th call
    if (plan.interrupt_every == 1) plan.interrupt_every = 2;  // every call would never get through
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const Outcome got = run_interposed(input, plan);
    const std::string wrong = mismatch(input, got);
    if (!wrong.empty()) {
        std::fprintf(stderr, "outcome differs from the model: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}
