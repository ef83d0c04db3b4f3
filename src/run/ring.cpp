#include "ring.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <new>
#include <semaphore>
#include <system_error>
#include <utility>

#include "settings.h"
#include "src/output/output.h"
#include "src/system/io.h"

// The ring's invariants are checked after every transition in a debug
// build, and in any build that defines CLASSSTATS_CHECKS.
#if !defined(NDEBUG) || defined(CLASSSTATS_CHECKS)
#define RING_CHECKS 1
#else
#define RING_CHECKS 0
#endif

namespace {

// Pieces' texts written in one call at most.
constexpr int kWriteParts = 32;

// Tries of the lock before a thread sleeps on it: a step is claimed in a
// few dozen instructions, far less than a sleep and a wake cost, and a lock
// slept on once wakes a thread at every release that follows until it is
// free again.  At 15 threads, 64 tries left 0.8 wakes of the lock a piece;
// 1,000 (some microseconds) leave almost none.
constexpr int kLockTries = 1000;

// Tells the processor the thread waits on another's store: on x86 it keeps
// the loop from flooding the pipeline, and lets the other hyperthread run.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

// A piece, and where it stands in the ring.
struct PieceRing::Slot : Piece {
    enum class State { free, reading, read, converting, converted, walking, walked, formatting, formatted, writing };

    explicit Slot(const PieceWork& work) : Piece(work.piece_buffer_bytes(), work.capacity(), work.text_bytes()) {}

    State state = State::free;
    Worker* waiting_turn = nullptr;  // the formatting thread, waiting to write text that overflowed
};

// One for each thread, its own.  `wake` is where it sleeps, parked or
// waiting its turn, until the one thread that took it off parked_ or
// waiting_turn releases it.  Not a condition variable on the ring's lock: a
// thread woken from one takes the lock as if others waited for it, and each
// release after wakes someone (at 15 threads, a wake of the lock for each
// piece).  `bytes` is a file's: the buffer the thread reads each piece it
// converts into (PieceWork::thread_buffer_bytes()), which only it touches.
struct PieceRing::Worker {
    std::binary_semaphore wake{0};
    std::unique_ptr<char, Piece::PageDeleter> bytes;
};

// "Unlock, take the step, lock again": the threads woken meanwhile are told
// once the lock is free, so that they do not wake only to wait for it.
class PieceRing::Unlocked {
public:
    Unlocked(PieceRing& ring, Lock& lock) : ring_(ring), lock_(lock) { ring.notify_woken(lock); }
    ~Unlocked() { ring_.acquire(lock_); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    PieceRing& ring_;
    Lock& lock_;
};

bool worth_threads(off_t size, const Settings& settings) { return size > static_cast<off_t>(2 * settings.piece_bytes); }

PieceRing::PieceRing(const RingInput& input, const Settings& settings, Writer& out)
    : work_(input, settings),
      out_(out),
      threads_wanted_(std::max(1, settings.threads)),
      slots_wanted_(std::clamp(2 * threads_wanted_, 2, kMostSlots)),
      workers_(new Worker[static_cast<std::size_t>(threads_wanted_)]) {
    // Every slot before any thread starts, so that none meets a failed
    // allocation; a pipe has two to begin with, the least the ring works
    // with, and the rest once it has brought enough for threads.
    slots_.reserve(static_cast<std::size_t>(slots_wanted_));
    free_.reserve(static_cast<std::size_t>(slots_wanted_));
    by_piece_.assign(static_cast<std::size_t>(slots_wanted_), nullptr);
    parked_.reserve(static_cast<std::size_t>(threads_wanted_));
    to_notify_.reserve(static_cast<std::size_t>(threads_wanted_));
    threads_.reserve(static_cast<std::size_t>(threads_wanted_));
    for (int i = 0; i < (input.regular ? slots_wanted_ : 2); ++i) free_.push_back(&new_slot());
    if (const std::size_t bytes = work_.thread_buffer_bytes(); bytes > 0) {
        for (int i = 0; i < threads_wanted_; ++i) {
            Worker& worker = workers_[static_cast<std::size_t>(i)];
            worker.bytes.reset(static_cast<char*>(allocate_pages(bytes)));
            if (!worker.bytes) throw std::bad_alloc();
        }
    }
}

PieceRing::~PieceRing() {
    {
        Lock lock(mutex_);
        stop();
        notify_woken(lock);
    }
    join_threads();
}

PieceRing::Slot& PieceRing::slot(std::int64_t index) const {
    return *by_piece_[static_cast<std::size_t>(index) % by_piece_.size()];
}

PieceRing::Slot& PieceRing::new_slot() {
    slots_.push_back(std::make_unique<Slot>(work_));
    return *slots_.back();
}

void PieceRing::run() {
    // A file is large enough for threads, or it would not be read here; a
    // pipe's reader starts them once it has brought as much (read_pipe), so
    // that a small input costs no more than on one thread.
    {
        const Lock lock(mutex_);
        ++awake_;  // this thread, counted before any other starts
        if (work_.regular()) start_threads();
    }
    work(0);
    join_threads();
    if (write_fault_.kind != Fault::Kind::none) throw write_fault_;
    work_.finish(slot(run_ends_in_), fault_, workers_[0].bytes.get());
}

void PieceRing::join_threads() {
    // Once the run has stopped no thread starts another, so those there are
    // can be joined without the lock.
    std::vector<std::thread> threads;
    {
        const Lock lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
}

void PieceRing::start_threads() {
    started_ = true;
    try {
        while (static_cast<int>(slots_.size()) < slots_wanted_) free_.push_back(&new_slot());
    } catch (const std::bad_alloc&) {
        // The ring goes on with the slots it has.
    }
    try {
        while (1 + static_cast<int>(threads_.size()) < threads_wanted_) {
            const int self = 1 + static_cast<int>(threads_.size());
            threads_.emplace_back([this, self] { work(self); });
            ++awake_;  // counted from its start, so that none is woken for the step it will find
        }
    } catch (const std::system_error&) {
        // The system gives no more threads (a limit on threads or on
        // memory): those there are share the same work.
    } catch (const std::bad_alloc&) {
    }
}

// The scheduler.

void PieceRing::acquire(Lock& lock) {
    for (int i = 0; i < kLockTries; ++i) {
        if (lock.try_lock()) return;
        spin_pause();
    }
    lock.lock();
}

bool PieceRing::write_ready() const {
    return !writing_ && next_to_write_ < next_to_format_ && slot(next_to_write_).state == Slot::State::formatted;
}

bool PieceRing::walk_ready() const {
    return !walking_ && run_ends_in_ < 0 && next_to_walk_ < next_to_convert_ &&
           slot(next_to_walk_).state == Slot::State::converted;
}

bool PieceRing::may_fill() const {
    if (run_ends_in_ >= 0 || stopping_ || free_.empty()) return false;
    // A file may have grown past the size seen at the start: read on until
    // a piece finds its end.
    if (work_.regular()) return next_to_fill_ < work_.planned() || !input_over_;
    return !reading_ && !input_over_;
}

PieceRing::Ready PieceRing::ready() const {
    Ready ready;
    const auto add = [&](Step step, std::int64_t steps) {
        if (steps <= 0) return;
        if (ready.for_this_thread == Step::none) ready.for_this_thread = step;
        ready.steps += static_cast<int>(std::min<std::int64_t>(steps, threads_wanted_));
    };
    if (stopping_) return ready;
    // The earliest piece first: writing frees a slot, the walk is what the
    // later steps wait for, and a piece formatted sooner is written sooner.
    add(Step::write, write_ready() ? 1 : 0);
    add(Step::walk, walk_ready() ? 1 : 0);
    add(Step::format, next_to_walk_ - next_to_format_);
    if (!work_.regular()) {
        std::int64_t read = next_to_fill_ - next_to_convert_;
        if (reading_) --read;  // the last is still being read
        add(Step::convert_piped, read);
        add(Step::read_pipe, may_fill() ? 1 : 0);
    } else if (may_fill()) {
        const std::int64_t planned_left = work_.planned() - next_to_fill_;
        add(Step::convert_cut, std::min<std::int64_t>(static_cast<std::int64_t>(free_.size()), std::max<std::int64_t>(planned_left, 1)));
    }
    return ready;
}

void PieceRing::work(int self) {
    Worker& me = workers_[static_cast<std::size_t>(self)];
    Lock lock(mutex_, std::defer_lock);
    acquire(lock);
    while (!stopping_) {
        wake_for_ready();
        const Step step = ready().for_this_thread;
        if (step == Step::none) {
            park(lock, me);
            continue;
        }
        --awake_;
        ++stepping_;
        take_step(step, lock, me);
        --stepping_;
        ++awake_;
        check();
    }
    --awake_;
    notify_woken(lock);
}

void PieceRing::take_step(Step step, Lock& lock, Worker& me) {
    switch (step) {
        case Step::write:
            write(lock);
            return;
        case Step::walk:
            walk(lock, me);
            return;
        case Step::format:
            format(lock, me);
            return;
        case Step::convert_piped: {
            Slot& piece = slot(next_to_convert_++);
            piece.state = Slot::State::converting;
            convert_claimed(lock, piece, me);
            return;
        }
        case Step::convert_cut: {
            Slot& piece = begin_next_piece();
            piece.state = Slot::State::converting;
            next_to_convert_ = next_to_fill_;
            convert_claimed(lock, piece, me);
            return;
        }
        case Step::read_pipe:
            read_pipe(lock);
            return;
        case Step::none:
            return;
    }
}

void PieceRing::wake_for_ready() {
    // One thread for each step ready beyond those the threads awake will
    // take: never two for one step, and never one that finds nothing to
    // wake another.
    const int steps = ready().steps;
    while (!parked_.empty() && steps > awake_) {
        Worker* const worker = parked_.back();
        parked_.pop_back();
        ++awake_;
        wake(*worker);
    }
}

void PieceRing::wake(Worker& worker) { to_notify_.push_back(&worker); }

void PieceRing::wake_turn() {
    // The piece to write next has text waiting to go out before it can be
    // formatted further.
    if (writing_ || next_to_write_ >= next_to_format_) return;
    if (Worker* const waiting = slot(next_to_write_).waiting_turn) {
        slot(next_to_write_).waiting_turn = nullptr;
        wake(*waiting);
    }
}

void PieceRing::notify_woken(Lock& lock) {
    // Told once the lock is let go, so that none wakes only to wait for it.
    // The workers belong to the ring, which outlives every thread.
    assert(lock.owns_lock());
    std::array<Worker*, 64> woken;
    std::size_t count = 0;
    for (Worker* const worker : to_notify_) {
        if (count < woken.size()) {
            woken[count++] = worker;
        } else {
            worker->wake.release();
        }
    }
    to_notify_.clear();
    lock.unlock();
    for (std::size_t i = 0; i < count; ++i) woken[i]->wake.release();
}

void PieceRing::park(Lock& lock, Worker& me) {
    // Whoever takes it off parked_ counts it awake and releases it: a
    // thread that makes a step ready, or stop().
    --awake_;
    parked_.push_back(&me);
    check();
    notify_woken(lock);
    me.wake.acquire();
    acquire(lock);
}

PieceRing::Slot& PieceRing::begin_next_piece() {
    // The one free longest, whose memory the core that wrote it is done with.
    Slot* const piece = free_.front();
    free_.erase(free_.begin());
    piece->index = next_to_fill_++;
    by_piece_[static_cast<std::size_t>(piece->index) % by_piece_.size()] = piece;
    return *piece;
}

void PieceRing::stop() {
    stopping_ = true;
    work_.stop_reading();
    while (!parked_.empty()) {
        ++awake_;
        wake(*parked_.back());
        parked_.pop_back();
    }
    for (const std::unique_ptr<Slot>& slot : slots_)
        if (Worker* const waiting = std::exchange(slot->waiting_turn, nullptr)) wake(*waiting);
}

void PieceRing::check() const {
#if RING_CHECKS
    const auto require = [](bool holds) {
        if (!holds) std::abort();
    };
    if (stopping_) return;  // the last piece's slot is kept, to be read again
    using State = Slot::State;
    require(next_to_write_ <= next_to_format_ && next_to_format_ <= next_to_walk_ && next_to_walk_ <= next_to_convert_ &&
            next_to_convert_ <= next_to_fill_);
    require(next_to_fill_ - next_to_write_ + static_cast<std::int64_t>(free_.size()) ==
            static_cast<std::int64_t>(slots_.size()));
    require(slots_.size() <= by_piece_.size() && awake_ >= 0);
    require(!work_.regular() || next_to_convert_ == next_to_fill_);
    int writing = 0;
    int reading = 0;
    int walking = 0;
    bool past_writing = false;  // writing slots lie from next_to_write_ on, with none between
    for (std::int64_t i = next_to_write_; i < next_to_fill_; ++i) {
        const Slot& piece = slot(i);
        require(piece.index == i);
        const State s = piece.state;
        if (i < next_to_format_) {
            require(s == State::formatting || s == State::formatted || s == State::writing);
        } else if (i < next_to_walk_) {
            require(s == State::walked);
        } else if (i < next_to_convert_) {
            require(s == State::converting || s == State::converted || (s == State::walking && i == next_to_walk_));
        } else {
            require(s == State::read || (s == State::reading && i == next_to_fill_ - 1));
        }
        require(s != State::writing || !past_writing);
        past_writing = past_writing || s != State::writing;
        writing += s == State::writing;
        reading += s == State::reading;
        walking += s == State::walking;
        require(piece.waiting_turn == nullptr || s == State::formatting);
    }
    require(writing == 0 || writing_);
    require(reading == (reading_ ? 1 : 0) && walking == (walking_ ? 1 : 0));
    for (const Slot* piece : free_) require(piece->state == State::free && piece->waiting_turn == nullptr);
    require(static_cast<int>(parked_.size()) <= threads_wanted_);
    // Every thread is counted once: this one and each started.
    require(awake_ + static_cast<int>(parked_.size()) + stepping_ == 1 + static_cast<int>(threads_.size()));
#endif
}

// The steps.

void PieceRing::write(Lock& lock) {
    // Every piece ready in turn, in one call: the fewer the calls, the
    // quicker a file system takes the text (a write of 4 KiB to a file
    // costs nearly as much as one of 64 KiB).  Called with no piece ready,
    // it writes what waits in the Writer.
    writing_ = true;
    std::array<iovec, kWriteParts> parts;
    int count = 0;
    for (std::int64_t next = next_to_write_; count < kWriteParts && next < next_to_format_; ++next, ++count) {
        Slot& piece = slot(next);
        if (piece.state != Slot::State::formatted) break;
        piece.state = Slot::State::writing;
        parts[static_cast<std::size_t>(count)] = {piece.text.get(), piece.text_size};
    }
    check();
    if (!write_out(lock, parts.data(), count)) return;
    for (int i = 0; i < count && !stopping_; ++i) written(slot(next_to_write_));
    wake_turn();
}

void PieceRing::written(Slot& piece) {
    if (piece.index == run_ends_in_) {
        // The run is complete.  The slot is kept: its piece may be read again.
        stop();
        return;
    }
    piece.state = Slot::State::free;
    free_.push_back(&piece);
    ++next_to_write_;
}

void PieceRing::walk(Lock& lock, Worker& me) {
    // One thread walks at a time, as the walk is in order; the others
    // meanwhile have their own steps to take.
    walking_ = true;
    Slot& piece = slot(next_to_walk_);
    piece.state = Slot::State::walking;
    check();
    std::optional<Fault> end;
    {
        const Unlocked unlocked(*this, lock);
        end = work_.walk(piece, me.bytes.get());
    }
    walking_ = false;
    piece.state = Slot::State::walked;
    ++next_to_walk_;
    // Read again, it may have found more: the pieces after it are read on.
    if (piece.end_found >= 0 && !piece.reached_end) input_over_ = false;
    if (end) {
        run_ends_in_ = piece.index;
        fault_ = *end;
        work_.stop_reading();
    }
}

void PieceRing::format(Lock& lock, Worker& me) {
    Slot& piece = slot(next_to_format_++);
    piece.state = Slot::State::formatting;
    check();
    {
        const Unlocked unlocked(*this, lock);
        work_.format(piece, [&] { flush_text(piece, me); });
    }
    piece.state = Slot::State::formatted;
}

void PieceRing::convert_claimed(Lock& lock, Slot& piece, Worker& me) {
    check();
    {
        const Unlocked unlocked(*this, lock);
        work_.convert(piece, me.bytes.get());
    }
    piece.state = Slot::State::converted;
    if (piece.reached_end) input_over_ = true;
}

void PieceRing::read_pipe(Lock& lock) {
    // The reader keeps reading while the pipe has more and a slot is free,
    // and leaves converting to the others: a pipe holds little, and its
    // writer waits whenever it is full.  Alone, it converts each piece it
    // has read, and takes it through to its text, before it reads on, so
    // that no complete class waits behind a read that waits for input.
    reading_ = true;
    Slot* piece = &begin_next_piece();
    for (;;) {
        piece->state = Slot::State::reading;
        check();
        {
            const Unlocked unlocked(*this, lock);
            const auto write_ready = [this] { before_wait(); };
            work_.read(*piece, BeforeRead(write_ready));
        }
        bytes_read_ += piece->piped.held;
        if (bytes_read_ > 2 * work_.piece_bytes() && !started_) start_threads();
        piece->state = Slot::State::read;
        if (piece->piped.ends) input_over_ = true;
        if (!piece->piped.more || threads_.empty() || free_.empty() || run_ends_in_ >= 0 || stopping_) break;
        // The piece read goes to another thread.
        wake_for_ready();
        piece = &begin_next_piece();
    }
    // Back in the work loop, this thread takes the first step ready, which
    // need not be the convert of what it read last: the pieces read are
    // converted earliest first, by whichever thread claims each.  It counts
    // among the threads awake, so none is woken for the last piece read.
    reading_ = false;
}

void PieceRing::before_wait() {
    // Before the reader first waits for input, the report's header goes
    // out: the Writer holds it alone, as every text goes past it.  Nothing
    // else is ever ready to write here: a piece formatted is written by the
    // thread that formatted it, or by the writer of the pieces before it,
    // before either lets the lock go, and a reader alone takes each piece it
    // reads through to its text before it reads on.
    Lock lock(mutex_, std::defer_lock);
    acquire(lock);
    if (RING_CHECKS && !stopping_ && write_ready()) std::abort();
    if (!stopping_ && !writing_ && !header_written_) write(lock);
    check();
    wake_for_ready();
    notify_woken(lock);
}

void PieceRing::flush_text(Slot& piece, Worker& me) {
    // The text so far goes out once every piece before this one is written,
    // this thread holding the writer role meanwhile.
    Lock lock(mutex_, std::defer_lock);
    acquire(lock);
    while (!stopping_ && (writing_ || next_to_write_ != piece.index)) {
        // Released by the writer once it is this piece's turn (wake_turn),
        // or by stop().
        piece.waiting_turn = &me;
        notify_woken(lock);
        me.wake.acquire();
        acquire(lock);
    }
    if (stopping_) {
        piece.text_size = 0;  // the output has failed: nothing more is written
        notify_woken(lock);
        return;
    }
    writing_ = true;
    check();
    iovec part{piece.text.get(), piece.text_size};
    write_out(lock, &part, 1);
    piece.text_size = 0;
    check();
    notify_woken(lock);
}

bool PieceRing::write_out(Lock& lock, iovec* parts, int count) {
    // As the writer (writing_), with the lock let go; the run fails if the
    // output does, and the role is given back either way.
    std::optional<Fault> failed;
    {
        const Unlocked unlocked(*this, lock);
        try {
            out_.write_through(parts, count);
        } catch (const Fault& fault) {
            failed = fault;
        }
    }
    writing_ = false;
    header_written_ = true;
    if (failed) fail(*failed);
    return !failed;
}

void PieceRing::fail(const Fault& fault) {
    if (write_fault_.kind == Fault::Kind::none) write_fault_ = fault;
    stop();
}
