// The work on one piece of the input on threads: read (a pipe's), converted,
// walked, formatted, and, for the piece the run ends in, read again for a
// fault's line or the offset to leave a file at.
//
// A thread works on a piece it holds alone, as the ring hands it out
// (ring.h); nothing here knows of the ring's lock, its slots or its other
// threads.  Converting and formatting may run on any thread, any piece; the
// walk goes in piece order, one piece at a time, and keeps what it has
// found so far here (the walker's own).  What a step found is left in the
// Piece, for the steps after it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "src/classes/walk.h"
#include "src/input/before_read.h"
#include "src/input/file_cuts.h"
#include "src/input/pipe_reader.h"
#include "src/output/fault.h"
#include "src/output/report.h"

struct Kernels;
struct ScanRange;
struct Settings;

// Where the input comes from.
struct RingInput {
    int fd;
    bool regular;     // a regular file, read with pread(2); else read(2) as it comes
    off_t start = 0;  // regular: where the input begins, and its size at the start
    off_t size = 0;
};

// One piece: its buffers, had once and used for piece after piece, and what
// each step found in it.
struct Piece {
    struct PageDeleter {
        void operator()(char* pages) const;
    };

    // Has the buffers, or throws std::bad_alloc: `buffer_bytes` for the
    // Scanner (none for a file's piece), room for `capacity` values and
    // `text_bytes` of text.
    Piece(std::size_t buffer_bytes, std::size_t capacity, std::size_t text_bytes);

    std::int64_t index = -1;
    std::unique_ptr<char, PageDeleter> bytes;    // a pipe's piece's Scanner's buffer, what its reader read
    std::unique_ptr<std::int32_t[]> values;      // its capacity
    std::unique_ptr<char[]> text;                // PieceWork::text_bytes()
    std::size_t count = 0;
    PipePiece piped;                             // a pipe's piece, as its reader left it
    // What converting it found.
    Fault fault;                      // kept by its Scanner, the line counted within the piece
    std::uint64_t newlines = 0;
    bool read_something = false;      // none past the end of a file cut short
    off_t read_end = 0;
    bool ends_with_newline = false;
    bool reached_end = false;         // the input ends within it
    off_t end_found = -1;             // a file's: where an earlier conversion found the end
    // What the walk found.
    PieceClasses classes;
    std::uint64_t lines_before = 0;
    // What formatting it has made, and not yet written.
    std::size_t text_size = 0;
};

class PieceWork {
public:
    // Text a piece holds before it must be written: the report of a piece
    // of classes of small values, some 0.4 bytes for each byte of input.  A
    // piece whose classes are smaller still reports more than this, and
    // writes it as it goes once its turn has come, one piece after another
    // (with 32 KiB, 200,000 such classes took 2.2 times as long on 15
    // threads).
    static constexpr std::size_t kTextBytes = std::size_t{64} * 1024;
    static_assert(kTextBytes >= ReportBatch::kClasses * kLongestReport);
    // The same for any other list of statistics (--stats): every
    // statistic's report of a class is some three times as long as the
    // default's, and in 64 KiB a piece of small values wrote as it went,
    // after the piece before, which took twice as long on 15 threads.  Only
    // what a piece writes of it becomes resident.
    static constexpr std::size_t kChosenTextBytes = 3 * kTextBytes;
    static_assert(kChosenTextBytes >= ReportBatch::kClasses * kLongestChosenReport);

    // A pipe's reader has the pipe that ends its wait, or throws
    // std::system_error.
    PieceWork(const RingInput& input, const Settings& settings);

    bool regular() const { return input_.regular; }
    std::size_t piece_bytes() const { return piece_bytes_; }

    // A regular file's pieces that cover it as large as it was at the start.
    std::int64_t planned() const { return cuts_->planned(); }

    // What each Piece is made with: its Scanner's buffer, and its values.
    // A pipe's piece keeps the bytes its reader read, in a buffer of its
    // own, until a thread converts them.  A file's piece has none: the
    // thread converting it reads it into a buffer of the thread's own,
    // thread_buffer_bytes() long, passed to each step as `thread_bytes`, so
    // that the bytes read land in memory that stays in that core's cache
    // from piece to piece, where each slot's buffer had last been in
    // another core's (measured on 566 MB at 9 threads: 0.93 of the time
    // and of the CPU time).  The bytes are not needed past the step: a
    // piece read again is read from the file again.
    std::size_t piece_buffer_bytes() const;
    std::size_t thread_buffer_bytes() const;
    std::size_t capacity() const { return capacity_; }
    std::size_t text_bytes() const { return text_bytes_; }

    // A pipe's next piece, by the one thread reading: `before_wait` runs
    // before any read that may wait.
    void read(Piece& piece, BeforeRead before_wait);

    // The pipe's reader needs read no more: a wait ends at once.  Any thread.
    void stop_reading();

    // Converts the piece: a file's is read as it is converted, a pipe's has
    // been read.  Any thread.
    void convert(Piece& piece, char* thread_bytes) const;

    // Walks the piece, the next in order, reading it again first if it
    // disagrees with the pieces before about where a file ends; returns the
    // fault the run ends at (Kind::none: the last announced class), if it
    // ends in this piece.
    std::optional<Fault> walk(Piece& piece, char* thread_bytes);

    // Formats the statistics of the piece's classes into its text; when the
    // text is full, `flush()` writes it out and empties it.  Any thread.
    template <typename Flush>
    void format(Piece& piece, Flush flush) const {
        piece.text_size = 0;
        ReportBatch(report_).run([&](auto add) { for_each_class(piece.classes, piece.values.get(), add); },
                                 [&](std::size_t room, auto text) {
                                     if (text_bytes_ - piece.text_size < room) flush();
                                     char* const at = piece.text.get() + piece.text_size;
                                     piece.text_size = static_cast<std::size_t>(text(at) - piece.text.get());
                                 });
    }

    // Once the run has ended in `last`, walked and written: throws `fault`,
    // its line found by reading the piece again, or leaves a regular file
    // just past the last value used, as one stream would leave it.
    void finish(Piece& last, Fault fault, char* thread_bytes);

private:
    ScanRange range_of(const Piece& piece) const;
    bool disagrees_on_end(const Piece& piece) const;
    char* scan_bytes(Piece& piece, char* thread_bytes) const;
    template <typename Look>
    auto rescan(Piece& piece, char* thread_bytes, std::size_t position, Look look) const;

    // Set at the start, then only read.
    const RingInput input_;
    const Kernels& kernels_;
    const ClassReport report_;
    const std::size_t text_bytes_;     // a piece's room for its report
    const bool strict_;                // the input read to its end, checked past the last class
    const std::size_t piece_bytes_;
    const std::size_t block_;          // bytes a piece's Scanner has room for
    const std::size_t capacity_;       // values a piece can hold
    std::optional<FileCuts> cuts_;     // a regular file's
    std::optional<PipeReader> reader_; // a pipe's: read() by the one thread reading; stop_reading() by any

    // The walker's own, in piece order: on a cache line of its own, away
    // from what every thread reads.
    alignas(64) ClassWalk walk_;
    std::uint64_t lines_before_ = 0;   // newlines in the pieces walked
    off_t read_end_ = 0;               // of the last piece that read anything
    off_t furthest_read_ = 0;          // the furthest any piece walked has read
    bool ends_with_newline_ = false;
};
