// The threaded reading of a regular file where the machine or the file does
// not hold still: a buffer that cannot be had, a file that grows or is cut
// short once its size is known, and where the file is left for the next
// reader.  In each, the outcome is what one thread gives on the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interposed.h"

namespace {

const IoPlan kOneThread = {.regular_file = true};

// Classes numbered from `first`, of one to five values, on lines of their own.
std::string classes(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += std::to_string(i % 5 + 1);
        for (int v = 0; v <= i % 5; ++v) {
            text += ' ';
            text += std::to_string((i * 7919 + v * 104729) % 20001 - 10000);
        }
        text += "\n";
    }
    return text;
}

struct Threads {
    const char* name;
    int plan;
};

const Threads kThreadPlans[] = {
    {"one_thread", 1},
    {"two_threads", 2},
    {"four_threads", 4},
    {"eight_threads", 8},
};

IoPlan threaded(int threads, std::size_t piece_bytes) {
    return {.regular_file = true, .threads = threads, .piece_bytes = piece_bytes};
}

// Every buffer the threaded reading asks for, refused in turn: the walk's
// and each converter's.  The run reads on fewer threads or one, with the
// report, message and status of one thread.
TEST(Buffers, EachOneRefusedInTurn) {
    const std::string input = "300\n" + classes(1, 299) + "4 1 2 3 x\n";
    for (const char* format : {"text", "tsv"}) {
        const std::vector<std::string> args = {"--format", format};
        const Outcome alone = run_interposed(input, kOneThread, args);
        ASSERT_EQ(alone.status, 1) << alone.err;
        for (const Threads& threads : kThreadPlans) {
            IoPlan plan = threaded(threads.plan, 100);
            run_interposed(input, plan, args);
            const unsigned asked = buffers_asked();
            ASSERT_GT(asked, 1u) << threads.name;
            for (unsigned refused = 1; refused <= asked; ++refused) {
                plan.refuse_buffer = refused;
                EXPECT_EQ(run_interposed(input, plan, args), alone) << format << ", " << threads.name << ", buffer " << refused;
            }
        }
    }
}

// Where the run leaves a regular file on standard input: one thread's
// place, on files large enough for threads at the program's own piece size.
TEST(Offset, SameAsOneThread) {
    const std::string spaces(3 << 20, ' ');
    const std::string lines = std::string(3 << 19, '\n');
    const std::string many = "60000\n" + classes(1, 60000);
    const struct {
        const char* name;
        std::string input;
    } kInputs[] = {
        {"white_space_only", spaces + lines},
        {"byte_order_mark_and_white_space", "\xef\xbb\xbf" + spaces + "\n"},
        {"no_classes_then_data", "0\n" + classes(1, 60000)},
        {"negative_count_then_data", "  -3 " + classes(1, 60000)},
        {"trailer_in_the_last_piece", many + "the rest\n"},
        {"trailer_pieces_long", many + "trailer " + spaces + "end\n"},
        {"last_class_ends_the_file", many},
        {"last_value_at_the_end_without_newline", many.substr(0, many.size() - 1)},
        {"last_class_ends_the_first_piece", "2\n1 5 " + std::string((1 << 20) - 9, ' ') + "1 6\n" + spaces},
    };
    for (const auto& c : kInputs) {
        const Outcome alone = run_interposed(c.input, kOneThread);
        const std::size_t offset = input_offset_after_run();
        ASSERT_EQ(alone.status, 0) << c.name << ": " << alone.err;
        for (const Threads& threads : kThreadPlans) {
            EXPECT_EQ(run_interposed(c.input, threaded(threads.plan, 0)), alone) << c.name << ", " << threads.name;
            EXPECT_EQ(input_offset_after_run(), offset) << c.name << ", " << threads.name;
        }
    }
}

// The same with small pieces, so that the last value used falls at every
// place in a piece: at its start, its end, or just across a cut.
TEST(Offset, SameAsOneThreadInSmallPieces) {
    const std::string input = "12\n" + classes(1, 12) + "   rest\n\n";
    const Outcome alone = run_interposed(input, kOneThread);
    const std::size_t offset = input_offset_after_run();
    for (std::size_t piece = 1; piece <= 40; ++piece) {
        for (const Threads& threads : kThreadPlans) {
            EXPECT_EQ(run_interposed(input, threaded(threads.plan, piece)), alone) << piece << ", " << threads.name;
            EXPECT_EQ(input_offset_after_run(), offset) << piece << ", " << threads.name;
        }
    }
}

// A file that grows, or is cut short, after the program has learnt its size
// and cut it into pieces: every read finds the file as it then is, as one
// thread's reads would.
TEST(ChangingFile, ReadAsOneThreadReadsIt) {
    const std::string head = "400\n" + classes(1, 100);
    const std::string full = head + classes(101, 300);
    const std::string tail = classes(101, 300);
    const struct {
        const char* name;
        std::string before;  // what fstat(2) told the size of
        std::string after;   // what every read finds
    } kChanges[] = {
        // Many times what the last piece holds is appended.
        {"grows", head, full},
        {"grows_by_a_trailer", full, full + "what follows\n"},
        {"grows_into_a_fault", head, head + classes(101, 150) + "3 1 2 y\n"},
        {"grows_inside_a_token", head.substr(0, head.size() - 3), full},
        {"grows_by_white_space", full, full + std::string(5000, '\n')},
        {"grows_and_stays_short", head, head + classes(101, 50)},
        // The pieces past the new end read nothing.
        {"cut_at_a_class_boundary", full, head},
        {"cut_within_a_line", full, head.substr(0, head.size() - 3)},
        {"cut_at_a_line_of_white_space", full, head + "  \n\n\t"},
        {"cut_in_the_first_piece", full, full.substr(0, 30)},
        {"cut_to_nothing", full, ""},
    };
    for (const auto& c : kChanges) {
        IoPlan alone_plan = kOneThread;
        alone_plan.changed_to = &c.after;
        const Outcome alone = run_interposed(c.before, alone_plan);
        const std::size_t offset = input_offset_after_run();
        // The same as one thread reading a file that did not change.
        ASSERT_EQ(alone, run_interposed(c.after, kOneThread)) << c.name;
        for (const std::size_t piece : {std::size_t{64}, std::size_t{331}}) {
            for (const Threads& threads : kThreadPlans) {
                IoPlan plan = threaded(threads.plan, piece);
                plan.changed_to = &c.after;
                EXPECT_EQ(run_interposed(c.before, plan), alone) << c.name << ", pieces of " << piece << ", " << threads.name;
                if (alone.status == 0) {
                    EXPECT_EQ(input_offset_after_run(), offset) << c.name << ", " << threads.name;
                }
            }
        }
    }
}

// A file that grows while its threads read it, in the order that mixed
// the two files: it ends inside a token, a run of zeros, and the piece just
// past the planned ones finds that end before the piece that owns the token
// reads on into what was added, which completes the token and adds a
// class.  The run settles on one end for every piece: the report is that of
// the file as it was, or as it became, as one thread's would be.
TEST(ChangingFile, PiecesThatFoundDifferentEndsSettleOnOne) {
    // The token starts in the last planned piece, far enough from the
    // piece before that only that last piece reads past the end.
    constexpr std::size_t kPiece = 8192;
    int count = 1;
    while (classes(1, count).size() < 5 * kPiece + 16) ++count;
    const std::string head = std::to_string(count + 2) + "\n" + classes(1, count) + "1 ";
    const std::string before = head + std::string(5 * kPiece + 5000 - head.size() - 2, '0') + "12";
    const std::string after = before + "34 1 7\n";
    const Outcome old_file = run_interposed(before, kOneThread);
    const Outcome new_file = run_interposed(after, kOneThread);
    ASSERT_EQ(old_file.status, 1) << old_file.err;
    ASSERT_EQ(new_file.status, 0) << new_file.err;
    for (const Threads& threads : kThreadPlans) {
        if (threads.plan == 1) continue;  // one thread reads the pieces in order: none waits for another
        IoPlan plan = threaded(threads.plan, kPiece);
        plan.changed_to = &after;
        plan.changes_once_end_found = true;
        const Outcome got = run_interposed(before, plan);
        EXPECT_TRUE(got == old_file || got == new_file) << threads.name << ": " << testing::PrintToString(got);
    }
}

}  // namespace
