// The input summarised on several threads: a large regular file, or
// whatever comes through a pipe or from a terminal.
//
// The input is cut into pieces, and every piece goes the same way through
// one ring of slots, a fixed number of them, so that memory does not grow
// with the input or with the threads:
//
//     fill     a stretch of the file read with pread(2), or what the pipe
//              has brought, converted to integers       any thread, any piece
//     walk     where the piece's classes lie (walk.h)   in piece order
//     format   their statistics, and their report text  any thread, in order
//     write    the text to the output                   in piece order
//
// Every thread takes whichever step is ready, the earliest piece first, so
// no thread has a share of its own: the walk only hops from one value count
// to the next, so it is quick whichever thread runs it, and a piece's
// integers are still in that thread's cache when it works out their
// statistics.  A class that a cut falls inside is completed by the walk
// from the pieces after, and reported by the piece it ends in.
//
// A file's pieces are fixed stretches: a token belongs to the piece its
// first byte lies in, so each is converted alone, as parallel pieces of one
// Scanner.  A pipe is read by one thread at a time, which hands on what has
// arrived once a read would wait, cut after its last white space (the token
// cut there goes on to the next piece): so a class is written as soon as
// its last value has come, as on one thread, and data that comes faster
// than one thread converts it is shared out like a file's.
//
// The walk decides where the run ends: at the last announced class, at a
// fault, or at the end of the input; the pieces after that are dropped, and
// the run ends once the piece it ends in is written.  A fault is told as one
// stream reading the whole input would tell it, the line found by reading
// its piece again.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fault.h"
#include "scanner.h"
#include "settings.h"
#include "walk.h"

class Writer;

// Whether a regular file of `size` bytes is large enough for threads: more
// than two of the pieces `settings` cut it into.
bool worth_threads(off_t size, const Settings& settings);

// Where the input comes from.
struct RingInput {
    int fd;
    bool regular;     // a regular file, read with pread(2); else read(2) as it comes
    off_t start = 0;  // regular: where the input begins, and its size at the start
    off_t size = 0;
};

class PieceRing {
public:
    // Has every buffer the run needs, or throws std::bad_alloc (or
    // std::system_error, for a pipe to wake its reader); the caller reads on
    // one thread then.
    PieceRing(const RingInput& input, const Settings& settings, Writer& out);
    ~PieceRing();
    PieceRing(const PieceRing&) = delete;
    PieceRing& operator=(const PieceRing&) = delete;

    // Summarises the whole input on settings.threads threads, this one among
    // them (fewer if the system will not start them all), and throws the
    // fault the run ends at, if any.  A regular file is left just past what
    // the run used, as one stream would leave it.
    void run();

private:
    // Slots in the ring: two for each thread, one being worked on and one
    // waiting its turn to be written, up to a fixed number, so that memory
    // has a bound whatever --threads says: some 14 MiB at most, on input of
    // one-value classes, where each slot's integers and text are all in use.
    // (Measured on 566 MB of classes across the 32-bit range, 15 threads: 32
    // slots of 128 KiB pieces took 0.73 of the time of 16 such slots, 0.86
    // of 16 of 256 KiB and 0.6 of 32 of 64 KiB; 28 keep the bound.)
    static constexpr int kMostSlots = 28;

    struct Slot;
    struct PageDeleter {
        void operator()(char* pages) const;
    };
    using Buffer = std::unique_ptr<char, PageDeleter>;

    void work();
    Slot& slot(std::int64_t index) const;
    bool next_slot_free() const;
    bool may_fill() const;
    Slot& take_next();
    Slot& new_slot();
    void read_on(std::unique_lock<std::mutex>& lock, Slot& first);
    void convert_taken(std::unique_lock<std::mutex>& lock, Slot& piece);
    bool has_work() const;
    void wake_if_ready();
    void start_threads();
    void stop();
    void stop_reader();
    void join_threads();
    bool write_ready(std::unique_lock<std::mutex>& lock);
    // Reads the next piece of a pipe; returns whether more is at hand.
    bool read_piece(Slot& slot);
    void convert(Slot& slot);
    ScanRange range_of(const Slot& slot) const;
    void walk_converted(std::unique_lock<std::mutex>& lock);
    std::optional<Fault> walk(Slot& piece);
    void end_at(Slot& slot, const Fault& fault);
    void format(Slot& slot);
    void flush_text(Slot& slot);
    void written(Slot& slot);
    void fail(const Fault& fault);
    template <typename Look>
    auto rescan(Slot& slot, std::size_t position, Look look);
    void finish();

    const RingInput input_;
    const Kernels& kernels_;
    const Format format_;
    Writer& out_;
    const std::size_t piece_bytes_;
    const std::size_t block_;          // bytes a piece's Scanner has room for
    const std::size_t capacity_;       // values a piece can hold
    const std::int64_t planned_;       // a file's pieces at its size at the start
    const int threads_wanted_;
    const int slots_wanted_;           // two for each thread, up to kMostSlots
    off_t content_start_;              // past a UTF-8 byte order mark, if the input starts with one
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Slot*> free_;
    // The slot of each piece from the next to write to the last filled,
    // which are never more than there are slots.
    std::array<Slot*, kMostSlots> by_piece_{};

    // The pipe's reader's own, passed on with the reading: the token cut by
    // the end of the last piece.
    char tail_[64];
    std::size_t tail_size_ = 0;

    std::mutex mutex_;
    std::condition_variable ready_;    // a step became ready, or the run ended
    std::condition_variable turn_;     // a piece was written, or the run ended
    std::int64_t next_to_fill_ = 0;
    std::int64_t next_to_convert_ = 0; // a pipe's: read, and yet to convert
    std::int64_t next_to_walk_ = 0;
    std::int64_t next_to_format_ = 0;
    std::int64_t next_to_write_ = 0;
    bool reading_ = false;             // a thread reads the pipe
    bool input_over_ = false;          // a piece holds the end of the input
    bool writing_ = false;             // a thread writes
    bool walking_ = false;             // a thread walks
    std::int64_t last_ = -1;           // the piece the run ends in, once the walk knows
    bool stopping_ = false;
    std::atomic<bool> stop_reading_{false};  // the pipe's reader is to read no more
    int wake_[2] = {-1, -1};           // a pipe that ends the reader's wait
    Fault fault_;                      // what the run ends at
    Fault write_fault_;

    // The walk's, in piece order, kept by the thread that walks.
    ClassWalk walk_;
    std::uint64_t lines_before_ = 0;   // newlines in the pieces walked
    off_t read_end_ = 0;               // of the last piece that read anything
    bool ends_with_newline_ = false;

    std::vector<std::thread> threads_;  // besides the one that runs run()
    int idle_ = 0;                      // threads waiting for a step
    bool started_ = false;              // the threads and slots beyond the first have been asked for
    std::size_t bytes_read_ = 0;        // from a pipe
};
