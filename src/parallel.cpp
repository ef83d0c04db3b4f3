#include "parallel.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "io.h"
#include "tokens.h"

namespace {

// Pieces in hand at once for each thread: one being converted, one waiting
// for the walk.
constexpr int kSlotsPerThread = 2;

// Values the walk takes from the stretch past the size seen at the start,
// and from a piece read again, at once.
constexpr std::size_t kWalkValues = 16 * 1024;

}  // namespace

void ParallelFeed::PageDeleter::operator()(char* pages) const { free_pages(pages); }

ParallelFeed::Buffer ParallelFeed::scanner_buffer(std::size_t block) {
    const std::size_t size = (scanner_buffer_size(block) + kPageBytes - 1) / kPageBytes * kPageBytes;
    char* buffer = static_cast<char*>(allocate_pages(size));
    if (buffer == nullptr) throw std::bad_alloc();
    return Buffer(buffer);
}

struct ParallelFeed::Piece {
    // Room for every token a piece of `bytes` can start (each is at least
    // one byte and one of white space); left uninitialised, so that only
    // the pages a piece fills become resident.
    explicit Piece(std::size_t bytes) : capacity(bytes / 2 + 2), values(new std::int32_t[capacity]) {}

    enum class State { free, converting, ready };
    State state = State::free;
    std::int64_t index = -1;
    const std::size_t capacity;
    const std::unique_ptr<std::int32_t[]> values;
    std::size_t count = 0;
    Fault fault;
    std::uint64_t newlines = 0;        // in the piece, up to where its Scanner stopped
    bool read_something = false;       // none past the end of a file cut short
    off_t read_end = 0;                // just past the last byte it read
    bool ends_with_newline = false;    // the last byte it read
};

bool worth_threads(off_t size, const Settings& settings) {
    return settings.threads.converters > 0 && size > static_cast<off_t>(2 * settings.piece_bytes);
}

ParallelFeed::ParallelFeed(int fd, off_t start, off_t size, const Settings& settings)
    : fd_(fd),
      start_(start),
      size_(size),
      kernels_(*settings.kernels),
      piece_bytes_(settings.piece_bytes),
      pieces_(static_cast<std::int64_t>((size - start + static_cast<off_t>(piece_bytes_) - 1) /
                                        static_cast<off_t>(piece_bytes_))),
      block_(block_for_stretch(piece_bytes_)),
      content_start_(start),
      read_end_(start) {
    // A read may return less than asked for, even from a file.
    char mark[kUtf8Mark.size()] = {};
    std::size_t got = 0;
    for (ssize_t n = 1; got < sizeof mark && n > 0; got += n > 0 ? static_cast<std::size_t>(n) : 0)
        n = read_some_at(fd, mark + got, sizeof mark - got, start + static_cast<off_t>(got));
    if (std::string_view(mark, got) == kUtf8Mark) content_start_ += static_cast<off_t>(kUtf8Mark.size());
    const int workers = std::max(1, settings.threads.converters);
    walk_buffer_ = scanner_buffer(block_);
    walk_values_.reset(new std::int32_t[kWalkValues]);
    for (int i = 0; i < workers * kSlotsPerThread; ++i) slots_.push_back(std::make_unique<Piece>(piece_bytes_));
    for (int i = 0; i < workers; ++i) buffers_.push_back(scanner_buffer(block_));
    threads_.reserve(static_cast<std::size_t>(workers));
    try {
        for (const Buffer& buffer : buffers_) threads_.emplace_back([this, b = buffer.get()] { work(b); });
    } catch (...) {
        // A later thread could not start (a limit on threads or on memory):
        // those that did must end before the caller reads on its own.
        stop();
        throw;
    }
}

ParallelFeed::~ParallelFeed() { stop(); }

void ParallelFeed::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    slot_freed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

ParallelFeed::Piece& ParallelFeed::slot(std::int64_t index) const {
    return *slots_[static_cast<std::size_t>(index) % slots_.size()];
}

ScanRange ParallelFeed::range_of(std::int64_t index) const {
    ScanRange range{fd_, true};
    range.start = std::min(size_, start_ + static_cast<off_t>(index) * static_cast<off_t>(piece_bytes_));
    // Every piece, the last too, ends at the size seen at the start, so that
    // none can be given more than its room holds; what lies past is the
    // stretch read on at the end, which has no end but the file's.
    range.limit = index < pieces_ ? std::min(size_, range.start + static_cast<off_t>(piece_bytes_)) : -1;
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
        if (read_some_at(fd_, &before, 1, range.start - 1) != 1) before = ' ';
        range.skip_first = !is_space(before);
    }
    return range;
}

void ParallelFeed::convert(std::int64_t index, Piece& piece, char* buffer) {
    const ScanRange range = range_of(index);
    Scanner scanner(range, buffer, block_, kernels_, nullptr);
    piece.count = 0;
    while (piece.count < piece.capacity) {
        const std::size_t got = scanner.fill(piece.values.get() + piece.count, piece.capacity - piece.count);
        if (got == 0) break;
        piece.count += got;
    }
    piece.fault = scanner.fault();
    piece.newlines = scanner.newlines_passed();
    piece.read_end = scanner.read_end();
    piece.read_something = piece.read_end > range.start;
    piece.ends_with_newline = scanner.ends_with_newline();
}

void ParallelFeed::work(char* buffer) {
    for (;;) {
        std::int64_t index;
        Piece* piece;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            slot_freed_.wait(lock, [this] {
                return stopping_ || next_to_take_ == pieces_ ||
                       slot(next_to_take_).state == Piece::State::free;
            });
            if (stopping_ || next_to_take_ == pieces_) return;
            index = next_to_take_++;
            piece = &slot(index);
            piece->state = Piece::State::converting;
            piece->index = index;
        }
        convert(index, *piece, buffer);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            piece->state = Piece::State::ready;
        }
        piece_ready_.notify_one();
    }
}

std::size_t ParallelFeed::next_batch(const std::int32_t*& values) {
    if (rest_) return next_of_rest(values);
    for (;;) {
        if (reading_ >= 0) {
            Piece& done = slot(reading_);
            // Its values are all handed out; what stopped it comes next.
            throw_kept_fault(done.fault, lines_before_);
            // A piece past the end of a file cut short read nothing: the
            // last byte is one an earlier piece read.
            if (done.read_something) {
                read_end_ = done.read_end;
                ends_with_newline_ = done.ends_with_newline;
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                lines_before_ += done.newlines;
                done.state = Piece::State::free;
            }
            // One slot is free, so one thread can take a piece.
            slot_freed_.notify_one();
            if (reading_ + 1 == pieces_) {
                rest_.emplace(range_of(pieces_), walk_buffer_.get(), block_, kernels_, nullptr);
                return next_of_rest(values);
            }
        } else if (pieces_ == 0) {
            return 0;
        }
        ++reading_;
        Piece& piece = slot(reading_);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            piece_ready_.wait(lock, [&] { return piece.state == Piece::State::ready && piece.index == reading_; });
        }
        if (piece.count > 0) {
            values = piece.values.get();
            return piece.count;
        }
    }
}

std::size_t ParallelFeed::next_of_rest(const std::int32_t*& values) {
    values = walk_values_.get();
    const std::size_t count = rest_->fill(walk_values_.get(), kWalkValues);
    if (count > 0) return count;
    throw_kept_fault(rest_->fault(), lines_before_);
    if (rest_->read_end() > size_) {
        read_end_ = rest_->read_end();
        ends_with_newline_ = rest_->ends_with_newline();
    }
    // The whole input is read, and left as one Scanner would leave it: an
    // input of nothing but white space is used up to its end.
    seek_to(fd_, read_end_);
    return 0;
}

template <typename Look>
auto ParallelFeed::rescan(std::int64_t index, std::size_t position, Look look) {
    Scanner scanner(range_of(index), walk_buffer_.get(), block_, kernels_, nullptr);
    std::int32_t* const scratch = walk_values_.get();
    std::size_t seen = 0;
    for (;;) {
        // Small enough that the value sought falls in the last fill.
        const std::size_t want = std::min(kWalkValues, position + 1 - seen);
        const std::size_t got = scanner.fill(scratch, want);
        if (seen + got > position || got == 0) return look(scanner, position - seen);
        seen += got;
    }
}

std::uint64_t ParallelFeed::line_of(std::size_t index) {
    if (rest_) return lines_before_ + rest_->line_of_value(index);
    return lines_before_ + rescan(reading_, index, [](const Scanner& s, std::size_t i) { return s.line_of_value(i); });
}

std::uint64_t ParallelFeed::end_line() {
    // The input ends only in the stretch past the pieces, which have all
    // been gone past by then.
    const std::uint64_t newlines = lines_before_ + (rest_ ? rest_->newlines_passed() : 0);
    return newlines + 1 - (ends_with_newline_ ? 1 : 0);
}

void ParallelFeed::finish(std::size_t used) {
    if (used == 0 || reading_ < 0) return;
    if (rest_) {
        seek_to(fd_, rest_->offset_after_value(used - 1));
        return;
    }
    seek_to(fd_, rescan(reading_, used - 1, [](const Scanner& s, std::size_t i) { return s.offset_after_value(i); }));
}
