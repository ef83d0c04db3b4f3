// The scheduler of the ring of pieces: the input summarised on several
// threads, a large regular file (file_cuts.h) or whatever comes through a
// pipe or from a terminal (pipe_reader.h).
//
// The input is cut into pieces, and every piece goes the same way through
// one ring of slots, a fixed number of them, so that memory does not grow
// with the input or with the threads.  A slot's state says which step its
// piece waits for, or which step a thread is taking on it:
//
//     free ── read ──▸ read ── convert ──▸ converted ── walk ──▸ walked
//       ▴   (reading)        (converting)              (walking)    │
//       │                                                         format
//       └───────────── write ◂── formatted ◂──── (formatting) ◂────┘
//                    (writing)
//
//     read     a pipe's next piece, what it has brought    the reader, in order
//     convert  its integers; a file's piece is read with   any thread, any piece
//              pread(2) as it is converted, from free
//     walk     where the piece's classes lie (walk.h)      the walker, in order
//     format   their statistics and report text            any thread
//     write    the text to the output                      the writer, in order
//
// Cursors count pieces; each step but convert and format is taken in piece
// order by one role at a time, and those two are claimed in piece order:
//
//     next_to_write_ <= next_to_format_ <= next_to_walk_ <= next_to_convert_
//                    <= next_to_fill_ <= next_to_write_ + slots
//
// and every piece in [next_to_write_, next_to_fill_) has a slot (by_piece_),
// whose state is, by where the piece stands:
//
//     [next_to_write_, next_to_format_)   formatting, formatted or writing
//     [next_to_format_, next_to_walk_)    walked
//     [next_to_walk_, next_to_convert_)   converting, converted, or walking (only at next_to_walk_)
//     [next_to_convert_, next_to_fill_)   read, or reading (only the last; a pipe's)
//
// while every other slot is free and in free_.  A slot in a state in
// brackets (reading, converting, walking, formatting, writing) belongs to
// the one thread taking that step, which alone touches the piece's data
// meanwhile; a slot in any other state belongs to the ring, and a thread
// claims it under the lock.  writing_, walking_ and reading_ say the roles
// are held; writing slots lie at next_to_write_ on, a walking one at
// next_to_walk_, a reading one at next_to_fill_ - 1.  A debug build (NDEBUG
// unset, or CLASSSTATS_CHECKS defined, as CI's sanitizer builds are)
// checks all of this after every transition.
//
// What a thread may do next: ready() is the one judge of it, for the work
// loop and for the wake-up alike.  A thread takes the first step ready of
// write, walk, format, convert, then read or fill (writing frees a slot,
// and the earliest piece is the one the others wait for), claims it under
// the lock, takes it with the lock let go (Unlocked), and finishes it under
// the lock again.  When ready() counts more steps than there are threads
// awake to take them, the thread wakes parked ones, one for each step, and
// counts each woken one as awake at once, so no two are woken for one step
// and none wakes another in a chain; a thread that finds nothing parks.
//
// Why the ring cannot hang: every step, once claimed, ends without waiting
// for another thread, but for two waits that always end.  The pipe's reader
// waits for input, but first writes what is ready (the "before a blocking
// read" step: the header included), and when no other thread has started
// it reads no second piece before it has converted, walked, formatted and
// written the first, so a complete class is never held behind its read.  A
// piece whose text overflows its slot waits for its turn to write, which
// comes, as every piece before it is formatted or being formatted by a
// thread that does not wait on a later one.  And a thread parks only when
// ready() finds nothing, while every transition that makes a step ready is
// followed by the wake-up, under the same lock: a step ready is taken by a
// thread awake or by one woken for it.
//
// A class that a cut falls inside is completed by the walk from the pieces
// after, and reported by the piece it ends in.  The walk decides where the
// run ends: at the last announced class, at a fault, or at the end of the
// input; the pieces after that are dropped, and the run ends once the piece
// it ends in is written.  A fault is told as one stream reading the whole
// input would tell it, the line found by reading its piece again.  Where a
// file's pieces disagree about where it ends (it grew or shrank while they
// were read), the walk reads the later piece again until they agree, or
// until it finds the same end twice, as from a file cut short: the run
// reports the file as one thread would have read it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fault.h"
#include "file_cuts.h"
#include "pipe_reader.h"
#include "stat_list.h"

class Writer;
struct ClassWalk;
struct iovec;
struct Kernels;
struct Settings;
enum class Format;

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

    // Slots in the ring: two for each thread, one being worked on and one
    // waiting its turn to be written, up to a fixed number, so that memory
    // has a bound whatever --threads says: some 14 MiB at most, on input of
    // one-value classes, where each slot's integers and text are all in use.
    // (Measured on 566 MB of classes across the 32-bit range, at 15 and 16
    // threads, on a shared machine: 3 slots a thread, or 64 KiB pieces with
    // 3 or 4 slots a thread, took no less time than these beyond the noise;
    // 3 slots a thread made 0.6 times the futex calls, but 22 MiB on
    // one-value classes, and 64 KiB pieces as many calls or more.)
    static constexpr int kMostSlots = 28;

private:
    struct Slot;
    struct Sleeper;
    class Unlocked;
    struct PageDeleter {
        void operator()(char* pages) const;
    };
    using Buffer = std::unique_ptr<char, PageDeleter>;
    using Lock = std::unique_lock<std::mutex>;

    enum class Step { none, write, walk, format, convert, fill, read };
    struct Ready {
        Step first = Step::none;  // the step this thread takes
        int steps = 0;            // steps ready, each for a thread of its own
    };

    // The scheduler; all under the lock.
    Ready ready() const;
    void work(int self);
    void take(Step step, Lock& lock, Sleeper& me);
    void wake_for_ready();
    void wake(Sleeper& sleeper);
    void wake_turn();
    void park(Lock& lock, Sleeper& me);
    void acquire(Lock& lock);
    void notify_woken(Lock& lock);
    void check() const;
    bool write_ready() const;
    bool walk_ready() const;
    bool may_fill() const;
    Slot& slot(std::int64_t index) const;
    Slot& take_next();
    void start_threads();
    void stop();
    void join_threads();

    // The steps, each claimed under the lock, taken without it, and
    // finished under it.
    void write(Lock& lock);
    void walk(Lock& lock);
    void format(Lock& lock, Sleeper& me);
    void convert_taken(Lock& lock, Slot& piece);
    void read(Lock& lock);
    void before_wait();

    // The work of the steps, on a slot the thread owns.
    Slot& new_slot();
    void convert(Slot& slot);
    ScanRange range_of(const Slot& slot) const;
    std::optional<Fault> walk_piece_of(Slot& piece);
    bool disagrees_on_end(const Slot& piece) const;
    void format_text(Slot& slot, Sleeper& me);
    void flush_text(Slot& slot, Sleeper& me);
    bool write_out(Lock& lock, iovec* parts, int count);
    void written(Slot& slot);
    void fail(const Fault& fault);
    template <typename Look>
    auto rescan(Slot& slot, std::size_t position, Look look);
    void finish();

    // Set at the start, then only read.
    const RingInput input_;
    const Kernels& kernels_;
    const Format format_;
    const StatList stats_;
    const std::size_t text_bytes_;     // a slot's room for its piece's report
    Writer& out_;                      // written by the writer role alone
    const std::size_t piece_bytes_;
    const std::size_t block_;          // bytes a piece's Scanner has room for
    const std::size_t capacity_;       // values a piece can hold
    const int threads_wanted_;
    const int slots_wanted_;           // two for each thread, up to kMostSlots
    std::optional<FileCuts> cuts_;     // a regular file's
    std::optional<PipeReader> reader_; // a pipe's: used by the reader role; stop() by any thread
    std::unique_ptr<Sleeper[]> sleepers_;  // one for each thread, by its number

    // Everything below is guarded by mutex_, but for a slot's contents,
    // which belong to its owner as above, and the walk's own.
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Slot*> free_;          // oldest first
    std::vector<Slot*> by_piece_;      // the slot of piece i at i % its size
    std::int64_t next_to_fill_ = 0;
    std::int64_t next_to_convert_ = 0;
    std::int64_t next_to_walk_ = 0;
    std::int64_t next_to_format_ = 0;
    std::int64_t next_to_write_ = 0;
    bool reading_ = false;             // roles held
    bool walking_ = false;
    bool writing_ = false;
    bool input_over_ = false;          // a piece converted holds the end of the input
    bool writer_empty_ = false;        // nothing waits in the Writer: the run has written through it
    std::int64_t last_ = -1;           // the piece the run ends in, once the walk knows
    bool stopping_ = false;
    Fault fault_;                      // what the run ends at
    Fault write_fault_;
    std::vector<std::thread> threads_;  // besides the one that runs run()
    bool started_ = false;              // the threads and slots beyond the first have been asked for
    std::size_t bytes_read_ = 0;        // from a pipe
    int awake_ = 0;                     // threads in the work loop holding no step, woken ones included
    std::vector<Sleeper*> parked_;      // threads waiting for a step
    std::vector<Sleeper*> to_notify_;   // woken, to be told once the lock is let go

    // The walker role's own, in piece order.
    std::unique_ptr<ClassWalk> walk_;
    std::uint64_t lines_before_ = 0;   // newlines in the pieces walked
    off_t read_end_ = 0;               // of the last piece that read anything
    off_t furthest_read_ = 0;          // the furthest any piece walked has read
    bool ends_with_newline_ = false;
};
