// The scheduler of the ring of pieces: the input summarised on several
// threads, a large regular file (file_cuts.h) or whatever comes through a
// pipe or from a terminal (pipe_reader.h).  It hands out the steps; the
// work of each step on its piece is piece.h's, which knows nothing of this.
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
//              (Step::read_pipe)
//     convert  its integers (convert_piped); a file's      any thread, any piece
//              piece is read with pread(2) as it is
//              converted, from free (convert_cut)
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
// are held; writing slots lie one after another from next_to_write_, a
// walking one at next_to_walk_, a reading one at next_to_fill_ - 1.  A
// debug build (NDEBUG unset, or CLASSSTATS_CHECKS defined, as CI's
// sanitizer builds are) checks all of this after every transition.
//
// What a thread may do next: ready() is the one judge of it, for the work
// loop and for the wake-up alike.  It reads the cursors, the roles held and
// two states alone: converted (the walk may take the piece at
// next_to_walk_) and formatted (the writer may take the pieces from
// next_to_write_).  The other states decide nothing: they say who holds a
// slot, for check() to hold the ring to the table above.  A thread takes
// the first step ready of write, walk, format, convert, then a new piece,
// the pipe's next read or the file's next cut (writing frees a slot, and
// the earliest piece is the one the others wait for), claims it under
// the lock, takes it with the lock let go (Unlocked), and finishes it under
// the lock again.  When ready() counts more steps than there are threads
// awake to take them, the thread wakes parked ones, one for each step, and
// counts each woken one as awake at once, so no two are woken for one step
// and none wakes another in a chain; a thread that finds nothing parks.
//
// A thread waits in one of three ways, and each wait has the ones who end
// it:
//
//     parked        ready() found nothing for it: it waits on its
//                   Worker's wake, in parked_, not counted awake.  Released by a thread
//                   that makes a step ready for which too few are awake
//                   (wake_for_ready), which counts it awake at once, or by
//                   stop().
//     its turn      a formatter whose piece's text is full (flush_text)
//                   waits on its Worker's wake, named by its slot's
//                   waiting_turn, until every piece before its own is
//                   written.  Released
//                   by the writer once its piece is next and the role free
//                   (wake_turn), or by stop().  It holds its format step
//                   meanwhile, so it is neither parked nor counted awake:
//                   awake_ counts the threads in the work loop holding no
//                   step.
//     the pipe      the reader, holding its read_pipe step, waits in
//                   poll(2) for input (pipe_reader.h).  Ended by input or
//                   its end, or by stop(), which writes to the reader's
//                   wake pipe.
//
// Why the ring cannot hang: every step, once claimed, ends without waiting
// for another thread, but for two waits that always end.  The pipe's reader
// waits for input, but first writes the header, the one thing that can be
// ready to write then (before_wait), and when no other thread has started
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
// it ends in is written.  Under --strict the last class does not end it:
// the pieces after are read, converted and walked on, to the end of the
// input or to the first piece that holds a token, where it ends at once.
// A fault is told as one stream reading the whole input would tell it, the
// line (and a value's quote) found by reading its piece again.  Where a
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

#include "piece.h"
#include "src/output/fault.h"

class Writer;
struct iovec;
struct Settings;

// Whether a regular file of `size` bytes is large enough for threads: more
// than two of the pieces `settings` cut it into.
bool worth_threads(off_t size, const Settings& settings);

class PieceRing {
public:
    // Has the slots a file's run needs, or a pipe's first two, the least the
    // ring works with: a pipe's ring has the rest once the pipe has brought
    // more than two pieces (start_threads, which goes on with those it has
    // if no more can be had), so that a small input costs no more than on
    // one thread.  Throws std::bad_alloc (or std::system_error, for a pipe
    // to wake its reader); the caller reads on one thread then.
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
    struct Worker;
    class Unlocked;
    using Lock = std::unique_lock<std::mutex>;

    // A step of a piece: write, walk and format as above; convert_piped
    // converts a piece the pipe's reader has read, convert_cut the file's
    // next piece (read with pread(2) as it is converted), and read_pipe
    // reads the pipe's next piece.
    enum class Step { none, write, walk, format, convert_piped, convert_cut, read_pipe };
    struct Ready {
        Step for_this_thread = Step::none;  // the first ready: the step the thread asking takes
        int steps = 0;                      // steps ready, each for a thread of its own
    };

    // The scheduler; all under the lock.
    Ready ready() const;
    void work(int self);
    void take_step(Step step, Lock& lock, Worker& me);
    void wake_for_ready();
    void wake(Worker& worker);
    void wake_turn();
    void park(Lock& lock, Worker& me);
    void acquire(Lock& lock);
    void notify_woken(Lock& lock);
    void check() const;
    bool write_ready() const;
    bool walk_ready() const;
    bool may_fill() const;
    Slot& slot(std::int64_t index) const;
    Slot& begin_next_piece();
    void start_threads();
    void stop();
    void join_threads();

    // The steps, each claimed under the lock, taken without it, and
    // finished under it.
    void write(Lock& lock);
    void walk(Lock& lock, Worker& me);
    void format(Lock& lock, Worker& me);
    void convert_claimed(Lock& lock, Slot& piece, Worker& me);
    void read_pipe(Lock& lock);
    void before_wait();

    // What the steps need of the ring, on a slot the thread owns.
    Slot& new_slot();
    void flush_text(Slot& slot, Worker& me);
    bool write_out(Lock& lock, iovec* parts, int count);
    void written(Slot& slot);
    void fail(const Fault& fault);

    // The work on the pieces (piece.h): set at the start, but for the
    // walker's own, which only the thread walking touches.
    PieceWork work_;
    // Set at the start, then only read.
    Writer& out_;                      // written by the writer role alone
    const int threads_wanted_;
    const int slots_wanted_;           // two for each thread, up to kMostSlots
    std::unique_ptr<Worker[]> workers_;  // one for each thread, by its number

    // Everything below is guarded by mutex_, but for a slot's contents,
    // which belong to its owner as above.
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
    bool header_written_ = false;      // the header has gone out, with the first write through the Writer
    std::int64_t run_ends_in_ = -1;    // the piece the run ends in, once the walk knows
    bool stopping_ = false;
    Fault fault_;                      // what the run ends at
    Fault write_fault_;
    std::vector<std::thread> threads_;  // besides the one that runs run()
    bool started_ = false;              // the threads and slots beyond the first have been asked for
    std::size_t bytes_read_ = 0;        // from a pipe
    int awake_ = 0;                     // threads in the work loop holding no step, woken ones included
    int stepping_ = 0;                  // threads taking a step: with awake_ and parked_, every thread of the run
    std::vector<Worker*> parked_;      // threads waiting for a step
    std::vector<Worker*> to_notify_;   // woken, to be told once the lock is let go
};
