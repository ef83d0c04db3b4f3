// The thread plans of the in-process tests, and the one comparison they all
// make: whatever the plan, the outcome is the one a single stream gives on
// the same input, and so is where a regular file is left.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "interposed.h"
#include "threads.h"

// Settings::threads for a run.
//
// No ring: the input read as one stream on the test's thread, as the
// program reads with --threads=1 or a small file.
constexpr int kStream = 0;
// The ring on one thread, which takes every step of each piece itself.  The
// program never builds it (plan_threads() makes --threads=1 a stream); the
// tests do, as the ring at its simplest.
constexpr int kOneThreadRing = 1;
constexpr int kTwoThreads = 2;
constexpr int kThreeThreads = 3;
constexpr int kSevenThreads = 7;


// A regular file read as one stream.
inline constexpr IoPlan kStreamFile = {.regular_file = true};

// A regular file on `threads`, cut into pieces of `piece_bytes` (0: the
// program's own size).
inline IoPlan file_on(int threads, std::size_t piece_bytes = 0) {
    return {.regular_file = true, .threads = threads, .piece_bytes = piece_bytes};
}

// A pipe on `threads`, its pieces at most `piece_bytes` (0: the program's own).
inline IoPlan pipe_on(int threads, std::size_t piece_bytes = 0) { return {.threads = threads, .piece_bytes = piece_bytes}; }

// The plan in words, for a failure's message.
inline std::string describe(const IoPlan& plan) {
    std::ostringstream words;
    words << (plan.regular_file ? "file" : "pipe");
    if (plan.threads == kStream) {
        words << ", one stream";
    } else {
        words << ", " << plan.threads << (plan.threads == 1 ? " thread" : " threads") << ", pieces of ";
        if (plan.piece_bytes == 0) {
            words << "the program's size";
        } else {
            words << plan.piece_bytes;
        }
    }
    if (plan.read_piece != 0) words << ", reads of " << plan.read_piece;
    if (plan.write_piece != 0) words << ", writes of " << plan.write_piece;
    if (plan.interrupt_every != 0) words << ", one call in " << plan.interrupt_every << " interrupted";
    if (plan.refuse_every != 0) words << ", one call in " << plan.refuse_every << " refused";
    if (plan.refuse_buffer != 0) words << ", buffer " << plan.refuse_buffer << " refused";
    if (plan.changed_to != nullptr) words << ", the file changed";
    if (plan.changed_from != 0) words << " for reads from byte " << plan.changed_from;
    if (plan.reads_fail_at != SIZE_MAX) words << ", reads failing at byte " << plan.reads_fail_at;
    if (plan.pause_at != 0) words << ", a pause at byte " << plan.pause_at;
    if (plan.writer_stays) words << ", the writer staying";
    if (plan.output_fails_at != SIZE_MAX) words << ", writes failing at byte " << plan.output_fails_at;
    if (plan.look_fails_with != 0) words << ", each look at the input failing once: " << std::strerror(plan.look_fails_with);
    if (plan.wait_fails_with != 0) words << ", each wait for the input failing once: " << std::strerror(plan.wait_fails_with);
    if (plan.kernels != nullptr) words << ", kernels of the test's";
    return words.str();
}

// What one stream did.
struct StreamRun {
    Outcome outcome;
    std::size_t offset = 0;  // where it left a regular file
};

// Runs `input` as one stream reads it (`stream`, whose threads are
// kStream), then as each of `plans`, and expects of each the outcome of the
// stream and, where both read a regular file and the run ended well, the
// same place left in it for the next reader.  `what` names the input in a
// failure's message.  Returns what the stream did, for the caller to check.
inline StreamRun expect_as_one_stream(std::string_view input, const IoPlan& stream, const std::vector<IoPlan>& plans,
                                      const std::vector<std::string>& args = {}, const std::string& what = "") {
    EXPECT_EQ(stream.threads, kStream) << what;
    StreamRun alone;
    alone.outcome = run_interposed(input, stream, args);
    alone.offset = input_offset_after_run();
    std::string command_line;
    for (const std::string& arg : args) command_line += " " + arg;
    for (const IoPlan& plan : plans) {
        const Outcome got = run_interposed(input, plan, args);
        EXPECT_EQ(got, alone.outcome) << what << command_line << ": " << describe(plan);
        if (plan.regular_file && stream.regular_file && alone.outcome.status == 0 && got.status == 0) {
            EXPECT_EQ(input_offset_after_run(), alone.offset) << what << command_line << ": " << describe(plan);
        }
    }
    return alone;
}
