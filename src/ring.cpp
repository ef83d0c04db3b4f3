#include "ring.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "io.h"
#include "output.h"
#include "report.h"
#include "tokens.h"

namespace {

// Text a slot holds before it must be written: the report of a piece of
// classes of small values, some 0.4 bytes for each byte of input.  A piece
// whose classes are smaller still reports more than this, and writes it as
// it goes once its turn has come, one piece after another (with 32 KiB,
// 200,000 such classes took 2.2 times as long on 15 threads).
constexpr std::size_t kTextBytes = std::size_t{64} * 1024;
static_assert(kTextBytes >= kLongestReport);

// Pieces' texts written in one call at most.
constexpr int kWriteParts = 32;

// What a pipe is asked to hold: a few pieces' worth, so that its writer
// runs on while the reader is busy (Linux lets anyone ask for up to 1 MiB).
constexpr std::size_t kPipeBytes = std::size_t{1} << 20;

// A token cut by the end of a pipe's piece, if it may still be an integer,
// is a sign, zeros and at most ten digits: carried with no more than this
// many of its zeros, it still shows the same first kQuoteLimit bytes in a
// message and has the same value.
constexpr std::size_t kZerosCarried = 32;

// Where the last white space in [from, to) is, or null.
const char* last_space(const char* from, const char* to) {
    while (to != from)
        if (is_space(*--to)) return to;
    return nullptr;
}

}  // namespace

void PieceRing::PageDeleter::operator()(char* pages) const { free_pages(pages); }

struct PieceRing::Slot {
    enum class State { free, filling, read, converted, walked, formatting, formatted };
    State state = State::free;
    std::int64_t index = -1;
    Buffer bytes;                                // the piece's Scanner's buffer
    std::unique_ptr<std::int32_t[]> values;      // with kLargestClass to spare past the last
    std::unique_ptr<char[]> text;                // kTextBytes
    std::size_t count = 0;
    // A pipe's piece: the bytes its reader left in the block, and whether
    // the input ends after them (with a read that failed, if read_error).
    std::size_t held = 0;
    bool input_ends = false;
    int read_error = 0;
    // What converting it found.
    Fault fault;                      // kept by its Scanner, the line counted within the piece
    std::uint64_t newlines = 0;
    bool read_something = false;      // none past the end of a file cut short
    off_t read_end = 0;
    bool ends_with_newline = false;
    bool reached_end = false;         // the input ends within it
    // What the walk found.
    PieceClasses classes;
    std::uint64_t lines_before = 0;
    std::size_t text_size = 0;
};

bool worth_threads(off_t size, const Settings& settings) { return size > static_cast<off_t>(2 * settings.piece_bytes); }

PieceRing::PieceRing(const RingInput& input, const Settings& settings, Writer& out)
    : input_(input),
      kernels_(*settings.kernels),
      format_(settings.format),
      out_(out),
      piece_bytes_(settings.piece_bytes),
      block_(block_for_stretch(piece_bytes_)),
      // Every token of a piece starts within it, and each is at least a byte
      // and a byte of white space.
      capacity_((piece_bytes_ + sizeof tail_) / 2 + 2),
      planned_(input.regular ? static_cast<std::int64_t>((input.size - input.start + static_cast<off_t>(piece_bytes_) - 1) /
                                                         static_cast<off_t>(piece_bytes_))
                             : 0),
      threads_wanted_(std::max(1, settings.threads)),
      slots_wanted_(std::clamp(2 * threads_wanted_, 2, kMostSlots)),
      content_start_(input.start),
      read_end_(input.start) {
    static_assert(sizeof tail_ <= kReadPastLimit, "a pipe's piece and its carried token fit a file's block");
    if (input.regular) {
        // A read may return less than asked for, even from a file.
        char mark[kUtf8Mark.size()] = {};
        std::size_t got = 0;
        for (ssize_t n = 1; got < sizeof mark && n > 0; got += n > 0 ? static_cast<std::size_t>(n) : 0)
            n = read_some_at(input.fd, mark + got, sizeof mark - got, input.start + static_cast<off_t>(got));
        if (std::string_view(mark, got) == kUtf8Mark) content_start_ += static_cast<off_t>(kUtf8Mark.size());
    }
    // Every slot before any thread starts, so that none meets a failed
    // allocation; a pipe has two to begin with, the least the ring works
    // with, and the rest once it has brought enough for threads.
    slots_.reserve(static_cast<std::size_t>(slots_wanted_));
    free_.reserve(static_cast<std::size_t>(slots_wanted_));
    for (int i = 0; i < (input.regular ? slots_wanted_ : 2); ++i) free_.push_back(&new_slot());
    if (!input.regular) {
        widen_pipe(input.fd, kPipeBytes);
        if (!open_wake_pipe(wake_)) throw std::system_error(errno, std::generic_category());
        // A pipe among the standard descriptors stands in for one that was
        // closed (standard input, say): read as one stream, the run meets
        // the closed one as it would on one thread.
        if (std::min(wake_[0], wake_[1]) <= STDERR_FILENO) {
            for (int& fd : wake_) close_input(std::exchange(fd, -1));
            throw std::system_error(EBADF, std::generic_category());
        }
    }
}

PieceRing::~PieceRing() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop();
    }
    join_threads();
    for (const int fd : wake_)
        if (fd >= 0) close_input(fd);
}

PieceRing::Slot& PieceRing::slot(std::int64_t index) const {
    return *by_piece_[static_cast<std::size_t>(index) % by_piece_.size()];
}

PieceRing::Slot& PieceRing::new_slot() {
    auto slot = std::make_unique<Slot>();
    const std::size_t buffer_bytes = (scanner_buffer_size(block_) + kPageBytes - 1) / kPageBytes * kPageBytes;
    slot->bytes.reset(static_cast<char*>(allocate_pages(buffer_bytes)));
    if (!slot->bytes) throw std::bad_alloc();
    // Left uninitialised, so that only what a piece uses becomes resident.
    slot->values.reset(new std::int32_t[capacity_ + kLargestClass]);
    slot->text.reset(new char[kTextBytes]);
    slots_.push_back(std::move(slot));
    return *slots_.back();
}

void PieceRing::run() {
    // A file is large enough for threads, or it would not be read here; a
    // pipe's reader starts them once it has brought as much (read_on), so
    // that a small input costs no more than on one thread.
    if (input_.regular) {
        const std::lock_guard<std::mutex> lock(mutex_);
        start_threads();
    }
    work();
    join_threads();
    finish();
}

void PieceRing::join_threads() {
    // Once the run has stopped no thread starts another, so those there are
    // can be joined without the lock.
    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
}

bool PieceRing::next_slot_free() const { return last_ < 0 && !stopping_ && !free_.empty(); }

bool PieceRing::may_fill() const {
    if (!next_slot_free()) return false;
    // A file may have grown past the size seen at the start: read on until
    // a piece finds its end.
    if (input_.regular) return next_to_fill_ < planned_ || !input_over_;
    return !reading_ && !input_over_;
}

PieceRing::Slot& PieceRing::take_next() {
    // The one free longest, whose memory the core that wrote it is done with.
    Slot* const piece = free_.front();
    free_.erase(free_.begin());
    piece->index = next_to_fill_++;
    piece->state = Slot::State::filling;
    by_piece_[static_cast<std::size_t>(piece->index) % by_piece_.size()] = piece;
    return *piece;
}

void PieceRing::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // The earliest piece first: writing frees a slot, and a piece
        // formatted sooner is written sooner.
        if (write_ready(lock)) continue;
        if (next_to_format_ < next_to_walk_) {
            Slot& piece = slot(next_to_format_++);
            piece.state = Slot::State::formatting;
            wake_if_ready();
            lock.unlock();
            format(piece);
            lock.lock();
            piece.state = Slot::State::formatted;
            continue;
        }
        if (next_to_convert_ < next_to_fill_ && slot(next_to_convert_).state == Slot::State::read) {
            Slot& piece = slot(next_to_convert_++);
            piece.state = Slot::State::filling;
            convert_taken(lock, piece);
            continue;
        }
        if (may_fill()) {
            Slot& piece = take_next();
            if (input_.regular) {
                convert_taken(lock, piece);
            } else {
                read_on(lock, piece);
            }
            continue;
        }
        ++idle_;
        ready_.wait(lock);
        --idle_;
    }
}

void PieceRing::convert_taken(std::unique_lock<std::mutex>& lock, Slot& piece) {
    wake_if_ready();
    lock.unlock();
    convert(piece);
    lock.lock();
    piece.state = Slot::State::converted;
    if (piece.reached_end) input_over_ = true;
    walk_converted(lock);
}

void PieceRing::read_on(std::unique_lock<std::mutex>& lock, Slot& first) {
    // The reader keeps reading while the pipe has more and a slot is free,
    // and leaves converting to the others: a pipe holds little, and its
    // writer waits whenever it is full.
    reading_ = true;
    Slot* piece = &first;
    for (;;) {
        wake_if_ready();
        lock.unlock();
        const bool more = read_piece(*piece);
        lock.lock();
        bytes_read_ += piece->held;
        if (bytes_read_ > 2 * piece_bytes_ && !started_) start_threads();
        piece->state = Slot::State::read;
        if (piece->input_ends) input_over_ = true;
        if (!more || !next_slot_free()) break;
        piece = &take_next();
    }
    // What this thread read last it converts itself, as the step it takes
    // next: no other is woken for it.
    reading_ = false;
}

bool PieceRing::has_work() const {
    const bool to_write = !writing_ && next_to_write_ < next_to_format_ &&
                          slot(next_to_write_).state == Slot::State::formatted;
    const bool to_convert = next_to_convert_ < next_to_fill_ && slot(next_to_convert_).state == Slot::State::read;
    return to_write || next_to_format_ < next_to_walk_ || to_convert || may_fill();
}

void PieceRing::wake_if_ready() {
    // One thread at a time: each that takes a step wakes the next if there
    // is more, where waking them all would have them fight for the lock.
    if (idle_ > 0 && has_work()) ready_.notify_one();
}

void PieceRing::start_threads() {
    started_ = true;
    try {
        while (static_cast<int>(slots_.size()) < slots_wanted_) free_.push_back(&new_slot());
    } catch (const std::bad_alloc&) {
        // The ring goes on with the slots it has.
    }
    try {
        while (1 + static_cast<int>(threads_.size()) < threads_wanted_) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // The system gives no more threads (a limit on threads or on
        // memory): those there are share the same work.
    } catch (const std::bad_alloc&) {
    }
}

bool PieceRing::write_ready(std::unique_lock<std::mutex>& lock) {
    if (writing_ || next_to_write_ >= next_to_format_) return false;
    if (slot(next_to_write_).state != Slot::State::formatted) return false;
    writing_ = true;
    while (!stopping_) {
        // Every piece ready in turn, in one call: the fewer the calls, the
        // quicker a file system takes the text (a write of 4 KiB to a file
        // costs nearly as much as one of 64 KiB).
        std::array<iovec, kWriteParts> parts;
        int count = 0;
        for (std::int64_t next = next_to_write_; count < kWriteParts && next < next_to_format_; ++next, ++count) {
            const Slot& piece = slot(next);
            if (piece.state != Slot::State::formatted) break;
            parts[static_cast<std::size_t>(count)] = {piece.text.get(), piece.text_size};
        }
        if (count == 0) break;
        lock.unlock();
        try {
            out_.write_through(parts.data(), count);
        } catch (const Fault& fault) {
            lock.lock();
            fail(fault);
            break;
        }
        lock.lock();
        for (int i = 0; i < count && !stopping_; ++i) written(slot(next_to_write_));
    }
    writing_ = false;
    wake_if_ready();
    return true;
}

void PieceRing::written(Slot& piece) {
    if (piece.index == last_) {
        // The run is complete.  The slot is kept: its piece may be read again.
        stop();
        return;
    }
    piece.state = Slot::State::free;
    free_.push_back(&piece);
    ++next_to_write_;
    turn_.notify_all();
}

void PieceRing::fail(const Fault& fault) {
    if (write_fault_.kind == Fault::Kind::none) write_fault_ = fault;
    stop();
}

void PieceRing::stop() {
    stopping_ = true;
    stop_reader();
    ready_.notify_all();
    turn_.notify_all();
}

void PieceRing::stop_reader() {
    if (stop_reading_.exchange(true) || input_.regular) return;
    wake_up(wake_[1]);
}

bool PieceRing::read_piece(Slot& piece) {
    char* const block = piece.bytes.get() + kCarryRoom;
    const std::size_t room = sizeof tail_ + piece_bytes_;
    std::memcpy(block, tail_, tail_size_);
    std::size_t got = tail_size_;
    tail_size_ = 0;
    const char* space = last_space(block, block + got);
    bool ends = false;
    bool waits = false;  // a read would wait
    int error = 0;
    while (got < room) {
        // What has come goes on once it holds a whole token and more would
        // mean waiting: a class is not kept behind a piece that is not full.
        if (space != nullptr) {
            waits = !readable_now(input_.fd);
            if (waits) break;
        } else if (stop_reading_ || !wait_readable(input_.fd, wake_[0])) {
            // The run has ended without what is still to come: the last
            // class may come long before the writer closes the pipe.
            piece.held = 0;
            piece.input_ends = true;
            std::memset(block, 0, kReadAfter);
            return false;
        }
        const ssize_t n = read_some(input_.fd, block + got, room - got);
        if (n <= 0) {
            ends = true;
            if (n < 0) error = errno;
            break;
        }
        if (const char* found = last_space(block + got, block + got + n)) space = found;
        got += static_cast<std::size_t>(n);
    }
    std::size_t keep = got;
    std::size_t from = space == nullptr ? 0 : static_cast<std::size_t>(space - block) + 1;
    // A byte order mark is nobody's token: it stays with the first piece,
    // whose Scanner skips it, whatever follows it without a space.
    if (from == 0 && piece.index == 0 && std::string_view(block, std::min(got, kUtf8Mark.size())) == kUtf8Mark)
        from = kUtf8Mark.size();
    if ((!ends || error != 0) && from < got) {
        // The token after the last white space may go on in what comes next.
        const char* const tail = block + from;
        const Token token = scan_token(tail, block + got, false);
        std::size_t length = got - from;
        const std::size_t sign = *tail == '+' || *tail == '-' ? 1 : 0;
        std::size_t zeros = 0;
        while (sign + zeros < length && tail[sign + zeros] == '0') ++zeros;
        // Only a sign, zeros and at most ten digits can still be an integer
        // this long: most of the zeros stand for nothing.
        const std::size_t dropped = zeros > kZerosCarried ? zeros - kZerosCarried : 0;
        if (token.kind == TokenKind::not_integer || token.kind == TokenKind::too_big || length - dropped > sizeof tail_) {
            // Already judged, whatever follows: the run goes no further.
            ends = true;
        } else if (error != 0) {
            keep = from;  // cut by a failed read, it is not complete
        } else {
            keep = from;
            std::memcpy(tail_, tail, sign);
            std::memcpy(tail_ + sign, tail + sign + dropped, length - sign - dropped);
            tail_size_ = length - dropped;
        }
    }
    piece.held = keep;
    piece.input_ends = ends;
    piece.read_error = error;
    std::memset(block + keep, 0, kReadAfter);
    return !ends && !waits && readable_now(input_.fd);
}

ScanRange PieceRing::range_of(const Slot& piece) const {
    const std::int64_t index = piece.index;
    if (!input_.regular) {
        ScanRange range{input_.fd, false};
        range.in_block = static_cast<std::ptrdiff_t>(piece.held);
        range.at_origin = index == 0;
        return range;
    }
    // The planned pieces cover the file as large as it was at the start;
    // those after, which find its end unless it grew, go on from there.
    const auto bytes = static_cast<off_t>(piece_bytes_);
    const auto start_of = [&](std::int64_t k) {
        return k < planned_ ? input_.start + static_cast<off_t>(k) * bytes
                            : input_.size + static_cast<off_t>(k - planned_) * bytes;
    };
    ScanRange range{input_.fd, true};
    range.start = start_of(index);
    range.limit = start_of(index + 1);
    range.at_origin = index == 0;
    if (index > 0 && range.start <= content_start_) {
        // Within or just after a byte order mark, which is nobody's token:
        // the first piece skips it.
        range.start = content_start_;
    } else if (index > 0) {
        // Whether the cut falls inside a token, which then is the previous
        // piece's.  A byte that cannot be read counts as white space; the
        // read error, if it lasts, is met again in the piece's own reads.
        char before = ' ';
        if (read_some_at(input_.fd, &before, 1, range.start - 1) != 1) before = ' ';
        range.skip_first = !is_space(before);
    }
    return range;
}

void PieceRing::convert(Slot& piece) {
    const ScanRange range = range_of(piece);
    Scanner scanner(range, piece.bytes.get(), block_, kernels_, nullptr);
    piece.count = 0;
    while (piece.count < capacity_) {
        const std::size_t got = scanner.fill(piece.values.get() + piece.count, capacity_ - piece.count);
        if (got == 0) break;
        piece.count += got;
    }
    piece.fault = scanner.fault();
    if (piece.fault.kind == Fault::Kind::none && piece.read_error != 0)
        piece.fault = {.kind = Fault::Kind::read, .error = piece.read_error};
    piece.newlines = scanner.newlines_passed();
    piece.read_end = scanner.read_end();
    piece.read_something = piece.read_end > (range.positioned ? range.start : 0);
    piece.ends_with_newline = scanner.ends_with_newline();
    piece.reached_end = input_.regular ? scanner.reached_end() : piece.input_ends;
}

void PieceRing::walk_converted(std::unique_lock<std::mutex>& lock) {
    // One thread walks at a time, without the lock, as the walk is in order
    // and the others meanwhile have their own steps to take; a piece
    // converted meanwhile is walked by the same thread.
    if (walking_) return;
    walking_ = true;
    while (last_ < 0 && next_to_walk_ < next_to_fill_) {
        Slot& piece = slot(next_to_walk_);
        if (piece.state != Slot::State::converted) break;
        lock.unlock();
        const std::optional<Fault> end = walk(piece);
        lock.lock();
        piece.state = Slot::State::walked;
        ++next_to_walk_;
        if (end) end_at(piece, *end);
        wake_if_ready();
    }
    walking_ = false;
}

std::optional<Fault> PieceRing::walk(Slot& piece) {
    piece.classes = walk_piece(walk_, piece.values.get(), piece.count);
    piece.lines_before = lines_before_;
    lines_before_ += piece.newlines;
    // A piece past the end of a file cut short read nothing: the last
    // byte is one an earlier piece read.
    if (piece.read_something) {
        read_end_ = piece.read_end;
        ends_with_newline_ = piece.ends_with_newline;
    }
    switch (piece.classes.end) {
        case PieceClasses::End::done:
            return Fault{};
        case PieceClasses::End::bad_count:
            return piece.classes.fault;  // its line is found at the end
        case PieceClasses::End::none:
            break;
    }
    if (piece.fault.kind != Fault::Kind::none) {
        // Its values are all walked; what stopped it comes next.
        Fault fault = piece.fault;
        if (fault.line != 0) fault.line += piece.lines_before;
        return fault;
    }
    if (!piece.reached_end) return std::nullopt;
    return fault_at_end(walk_, lines_before_, ends_with_newline_);
}

void PieceRing::end_at(Slot& piece, const Fault& fault) {
    last_ = piece.index;
    fault_ = fault;
    stop_reader();
}

void PieceRing::format(Slot& piece) {
    const PieceClasses& classes = piece.classes;
    const StatsFunction class_stats = kernels_.class_stats;
    piece.text_size = 0;
    const auto report = [&](std::int64_t class_number, const std::int32_t* a, int n) {
        if (kTextBytes - piece.text_size < kLongestReport) flush_text(piece);
        char* const at = piece.text.get() + piece.text_size;
        piece.text_size = static_cast<std::size_t>(format_report(at, format_, class_number, class_stats(a, n)) - piece.text.get());
    };
    if (classes.completes_held) report(classes.first_class - 1, classes.held.data(), classes.held_n);
    const std::int32_t* const values = piece.values.get();
    std::size_t at = classes.first;
    for (std::int64_t i = 0; i < classes.classes; ++i) {
        const int n = values[at];
        report(classes.first_class + i, values + at + 1, n);
        at += static_cast<std::size_t>(n) + 1;
    }
}

void PieceRing::flush_text(Slot& piece) {
    // The text so far goes out once every piece before this one is written.
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [&] { return stopping_ || next_to_write_ == piece.index; });
    if (stopping_) {
        piece.text_size = 0;  // the output has failed: nothing more is written
        return;
    }
    writing_ = true;
    lock.unlock();
    std::optional<Fault> failed;
    try {
        iovec part{piece.text.get(), piece.text_size};
        out_.write_through(&part, 1);
    } catch (const Fault& fault) {
        failed = fault;
    }
    lock.lock();
    if (failed) fail(*failed);
    writing_ = false;
    piece.text_size = 0;
}

template <typename Look>
auto PieceRing::rescan(Slot& piece, std::size_t position, Look look) {
    Scanner scanner(range_of(piece), piece.bytes.get(), block_, kernels_, nullptr);
    std::int32_t* const scratch = piece.values.get();
    std::size_t seen = 0;
    for (;;) {
        // Small enough that the value sought falls in the last fill.
        const std::size_t got = scanner.fill(scratch, position + 1 - seen);
        if (seen + got > position || got == 0) return look(scanner, position - seen);
        seen += got;
    }
}

void PieceRing::finish() {
    if (write_fault_.kind != Fault::Kind::none) throw write_fault_;
    Slot& piece = slot(last_);
    const std::size_t used = piece.classes.used;
    Fault fault = fault_;
    if (piece.classes.end == PieceClasses::End::bad_count)
        fault.line = piece.lines_before + rescan(piece, used - 1, [](const Scanner& s, std::size_t i) { return s.line_of_value(i); });
    if (fault.kind != Fault::Kind::none) throw fault;
    if (!input_.regular) return;
    // Left as one Scanner would leave it: just past the last value used, or
    // at its end if the input ran out first.
    if (piece.classes.end == PieceClasses::End::done) {
        seek_to(input_.fd, rescan(piece, used - 1, [](const Scanner& s, std::size_t i) { return s.offset_after_value(i); }));
    } else {
        seek_to(input_.fd, read_end_);
    }
}
