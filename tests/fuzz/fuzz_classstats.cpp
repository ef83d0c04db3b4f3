// Fuzz target for libFuzzer: any bytes as input, read in any of the program's
// ways (in pieces of any size, interrupted, refused as a non-blocking
// descriptor refuses, or as a regular file cut into tiny pieces on several
// threads in any plan, with any kind of vector code); the whole outcome, every
// byte of output and of the message and the exit status, must be what the
// model says.
//
// The first four bytes choose the way, and whether the run is --strict; the
// rest is the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>
#include <string_view>

#include "interposed.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    IoPlan plan;
    plan.read_piece = data[0] % 17;              // 0: whole reads; else 1 to 16 bytes a read
    plan.write_piece = data[1] & 0x0f;           // 0: whole writes; else 1 to 15 bytes a write
    plan.interrupt_every = (data[1] >> 4) % 5;   // 0: never; else every 1st to 4th call
    if (plan.interrupt_every == 1) plan.interrupt_every = 2;  // every call would never get through
    plan.refuse_every = (data[0] >> 5) % 4;      // 0: never; else every 1st to 3rd call, until polled
    // Every kind of vector code this processor has (the program's table
    // holds four): 0 the best, 1 the next below it, and so on, round again
    // where it has fewer.
    static const std::vector<Simd> kKinds = runnable_simd();
    plan.simd = kKinds[kKinds.size() - 1 - (data[3] & 3) % kKinds.size()];
    plan.regular_file = (data[2] & 2) != 0;
    plan.threads = ((data[2] >> 2) & 3) + ((data[3] >> 2) & 3);  // 0 to 6; 0 reads the input as one stream
    plan.piece_bytes = 1 + (data[2] >> 4);                       // 1 to 16 bytes
    const bool strict = (data[3] & 0x10) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);
    const Outcome got = run_interposed(input, plan, strict ? std::vector<std::string>{"--strict"} : std::vector<std::string>{});
    const std::string wrong = mismatch(input, got, strict);
    if (!wrong.empty()) {
        std::fprintf(stderr, "outcome differs from the model: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}
