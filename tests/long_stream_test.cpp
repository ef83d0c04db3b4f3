// A stream of more than 4 GiB through classstats: line numbers and counts
// must not wrap at 32 bits.  It takes a while, so it is labelled slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "piped.h"

namespace {

// More than 4 GiB of input, nearly all newlines, through a pipe: line numbers
// and counts must not wrap at 32 bits.
TEST(Stream, InputBeyondFourGibibytes) {
    ASSERT_TRUE(kSigpipeIgnored);
    constexpr std::uint64_t kNewlines = (std::uint64_t{1} << 32) + 5;
    Piped run;
    std::thread feeder([&run] {
        run.send("2\n1 5\n");
        const std::string block(1 << 20, '\n');
        for (std::uint64_t left = kNewlines; left > 0;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            run.send_all(block.data(), piece);
            left -= piece;
        }
        run.send("1 z\n");
        run.close_input();
    });
    const std::string first = "Class 1\nMax 5, Min 5,Largest gap 0\n";
    EXPECT_EQ(run.receive(first.size(), 600), first);
    feeder.join();
    EXPECT_EQ(run.exit_status(), 1);
    EXPECT_EQ(run.errors(), "classstats: line " + std::to_string(kNewlines + 3) + ": expected an integer, found \"z\"\n");
}

}  // namespace
