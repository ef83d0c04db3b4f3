// The threaded reading of a regular file where the machine or the file does
// not hold still: a buffer that cannot be had, a file that grows or is cut
// short once its size is known, and where the file is left for the next
// reader.  In each, the outcome is what one stream gives on the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases.h"
#include "interposed.h"
#include "plans.h"

namespace {

// Classes numbered from `first`, of one to five values, on lines of their own.
std::string classes(int first, int count) {
    return class_lines(count, [first](int i) {
        std::vector<std::int64_t> values(static_cast<std::size_t>((first + i) % 5 + 1));
        for (std::size_t v = 0; v < values.size(); ++v)
            values[v] = ((first + i) * 7919 + static_cast<int>(v) * 104729) % 20001 - 10000;
        return values;
    });
}

// Every buffer the threaded reading asks for, refused in turn: on a file
// the one each thread reads its pieces into, on a pipe each slot's, those
// asked for when its ring grows past its first two slots among them.  The
// run reads on fewer threads or one, with the report, message and status
// of one stream.  A pipe that brings more than two pieces, as each input
// here does, has its threads and two slots for each.
TEST(Buffers, EachOneRefusedInTurn) {
    const struct {
        const char* name;
        std::string input;
        std::size_t piece_bytes;
        int status;
    } kInputs[] = {
        {"fault_at_the_end", "300\n" + classes(1, 299) + "4 1 2 3 x\n", 100, 1},
        {"many_classes_in_the_program's_pieces", count_line(100000) + classes(1, 100000), 0, 0},
    };
    for (const auto& c : kInputs) {
        for (const char* format : {"text", "tsv"}) {
            const std::vector<std::string> args = {"--format", format};
            for (const IoPlan& stream : {kStreamFile, IoPlan{}}) {
                std::vector<IoPlan> plans;
                for (const int threads : kThreadCounts) {
                    IoPlan plan = stream.regular_file ? file_on(threads, c.piece_bytes) : pipe_on(threads, c.piece_bytes);
                    run_interposed(c.input, plan, args);
                    const unsigned asked = buffers_asked();
                    const auto expected = static_cast<unsigned>(stream.regular_file ? threads : 2 * threads);
                    ASSERT_EQ(asked, expected) << c.name << ": " << describe(plan);
                    for (unsigned refused = 1; refused <= asked; ++refused) {
                        plan.refuse_buffer = refused;
                        plans.push_back(plan);
                    }
                }
                EXPECT_EQ(expect_as_one_stream(c.input, stream, plans, args, c.name).outcome.status, c.status) << c.name;
            }
        }
    }
}

// Where the run leaves a regular file on standard input: one stream's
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
    std::vector<IoPlan> plans;
    for (const int threads : kThreadCounts) plans.push_back(file_on(threads));
    for (const auto& c : kInputs) {
        const Outcome alone = expect_as_one_stream(c.input, kStreamFile, plans, {}, c.name).outcome;
        EXPECT_EQ(alone.status, 0) << c.name << ": " << alone.err;
    }
}

// The same with small pieces, so that the last value used falls at every
// place in a piece: at its start, its end, or just across a cut.
TEST(Offset, SameAsOneThreadInSmallPieces) {
    const std::string input = "12\n" + classes(1, 12) + "   rest\n\n";
    std::vector<IoPlan> plans;
    for (std::size_t piece = 1; piece <= 40; ++piece)
        for (const int threads : kThreadCounts) plans.push_back(file_on(threads, piece));
    EXPECT_EQ(expect_as_one_stream(input, kStreamFile, plans).outcome.status, 0);
}

// A file that grows, or is cut short, after the program has learnt its size
// and cut it into pieces: every read finds the file as it then is, as one
// thread's reads would.
TEST(ChangingFile, ReadAsOneThreadReadsIt) {
    const std::string head = "400\n" + classes(1, 100);
    const std::string full = head + classes(101, 300);
    const std::string tail = classes(101, 300);
    // A run of zeros, the value of the third class, from byte 150 across
    // the cut after it at each piece size, and blank lines after it.
    std::string zeros = "4\n" + classes(1, 2);
    zeros += std::string(150 - 2 - zeros.size(), ' ') + "1 " + std::string(950, '0') + "\n" + std::string(5000, '\n');
    const struct {
        const char* name;
        std::string before;  // what fstat(2) told the size of
        std::string after;   // what every read finds
        // Set: only the pieces after the one that holds this byte find the
        // file changed (from the byte before each, which tells whether it
        // starts inside a token); the reads of that piece and those before
        // it were made before it changed.  0: every read finds it changed.
        std::size_t changed_after = 0;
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
        // The piece that holds the token's first byte read it whole, and
        // on past its end; the piece after, which would count the newline
        // after it, finds the file cut before it starts: the line that ends
        // the input is the token's, whatever the piece before read past it.
        {"cut_inside_a_token_a_piece_read_whole", zeros, zeros.substr(0, 151), 150},
    };
    for (const auto& c : kChanges) {
        IoPlan stream = kStreamFile;
        stream.changed_to = &c.after;
        std::vector<IoPlan> plans;
        for (const std::size_t piece : {std::size_t{64}, std::size_t{331}}) {
            for (const int threads : kThreadCounts) {
                plans.push_back(file_on(threads, piece));
                plans.back().changed_to = &c.after;
                if (c.changed_after != 0) plans.back().changed_from = (c.changed_after / piece + 1) * piece - 1;
            }
        }
        const Outcome alone = expect_as_one_stream(c.before, stream, plans, {}, c.name).outcome;
        // The same as one stream reading a file that did not change.
        EXPECT_EQ(alone, run_interposed(c.after, kStreamFile)) << c.name;
    }
}

// A file that grows while its threads read it, in the order that mixed
// the two files: it ends inside a token, a run of zeros, and the piece just
// past the planned ones finds that end before the piece that owns the token
// reads on into what was added, which completes the token and adds a
// class, and two pieces more of classes.  The run settles on one end for
// every piece: the report is that of the file as it was, or as it became,
// as one stream's would be.  The piece past the planned ones, read again,
// finds more than it reaches, so the pieces after it are read on too.
TEST(ChangingFile, PiecesThatFoundDifferentEndsSettleOnOne) {
    // The token starts in the last planned piece, far enough from the
    // piece before that only that last piece reads past the end.
    constexpr std::size_t kPiece = 8192;
    int count = 0;
    std::string lines;
    while (lines.size() < 5 * kPiece + 16) lines += classes(++count, 1);
    int added = 0;
    std::string added_lines;
    while (added_lines.size() < 2 * kPiece) added_lines += classes(count + 3 + added++, 1);
    const std::string head = count_line(count + 2 + added) + lines + "1 ";
    const std::string before = head + std::string(5 * kPiece + 5000 - head.size() - 2, '0') + "12";
    const std::string after = before + "34 1 7\n" + added_lines;
    const Outcome old_file = run_interposed(before, kStreamFile);
    const Outcome new_file = run_interposed(after, kStreamFile);
    ASSERT_EQ(old_file.status, 1) << old_file.err;
    ASSERT_EQ(new_file.status, 0) << new_file.err;
    for (const int threads : kThreadCounts) {
        if (threads == kOneThreadRing) continue;  // one thread reads the pieces in order: none waits for another
        IoPlan plan = file_on(threads, kPiece);
        plan.changed_to = &after;
        plan.changes_once_end_found = true;
        const Outcome got = run_interposed(before, plan);
        EXPECT_TRUE(got == old_file || got == new_file) << describe(plan) << ": " << testing::PrintToString(got);
    }
}

}  // namespace
