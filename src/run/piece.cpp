#include "piece.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "kernels.h"
#include "settings.h"
#include "src/input/scanner.h"
#include "src/system/io.h"

void Piece::PageDeleter::operator()(char* pages) const { free_pages(pages); }

Piece::Piece(std::size_t buffer_bytes, std::size_t capacity, std::size_t text_bytes) {
    if (buffer_bytes > 0) {
        bytes.reset(static_cast<char*>(allocate_pages(buffer_bytes)));
        if (!bytes) throw std::bad_alloc();
    }
    // Left uninitialised, so that only what a piece uses becomes resident.
    values.reset(new std::int32_t[capacity]);
    text.reset(new char[text_bytes]);
}

PieceWork::PieceWork(const RingInput& input, const Settings& settings)
    : input_(input),
      kernels_(*settings.kernels),
      report_(settings.format, settings.stats, settings.kernels->class_stats, settings.kernels->class_centre,
              settings.kernels->class_figures, settings.kernels->write_figures),
      text_bytes_(settings.stats.is_default() ? kTextBytes : kChosenTextBytes),
      strict_(settings.strict),
      piece_bytes_(settings.piece_bytes),
      block_(block_for_stretch(piece_bytes_)),
      // Every token of a piece starts within it, and each is at least a byte
      // and a byte of white space.
      capacity_((piece_bytes_ + PipeReader::kCarried) / 2 + 2),
      read_end_(input.start),
      furthest_read_(input.start) {
    if (input.regular) {
        cuts_.emplace(input.fd, input.start, input.size, piece_bytes_);
    } else {
        reader_.emplace(input.fd);
    }
}

std::size_t PieceWork::piece_buffer_bytes() const { return regular() ? 0 : whole_pages(scanner_buffer_size(block_)); }

std::size_t PieceWork::thread_buffer_bytes() const { return regular() ? whole_pages(scanner_buffer_size(block_)) : 0; }

char* PieceWork::scan_bytes(Piece& piece, char* thread_bytes) const {
    char* const bytes = regular() ? thread_bytes : piece.bytes.get();
    assert(bytes != nullptr);
    return bytes;
}

void PieceWork::read(Piece& piece, BeforeRead before_wait) {
    piece.piped = reader_->read(piece.bytes.get() + kCarryRoom, PipeReader::kCarried + piece_bytes_, piece.index == 0,
                                before_wait);
}

void PieceWork::stop_reading() {
    if (reader_) reader_->stop();
}

ScanRange PieceWork::range_of(const Piece& piece) const {
    if (cuts_) return cuts_->range_of(piece.index);
    ScanRange range{input_.fd, false};
    range.in_block = static_cast<std::ptrdiff_t>(piece.piped.held);
    range.at_origin = piece.index == 0;
    return range;
}

void PieceWork::convert(Piece& piece, char* thread_bytes) const {
    const ScanRange range = range_of(piece);
    Scanner scanner(range, scan_bytes(piece, thread_bytes), block_, kernels_.convert, kernels_.count_newlines, nullptr);
    piece.count = 0;
    while (piece.count < capacity_) {
        const std::size_t got = scanner.fill(piece.values.get() + piece.count, capacity_ - piece.count);
        if (got == 0) break;
        piece.count += got;
    }
    piece.fault = scanner.fault();
    if (piece.fault.kind == Fault::Kind::none && piece.piped.error != 0)
        piece.fault = {.kind = Fault::Kind::read, .error = piece.piped.error};
    piece.newlines = scanner.newlines_passed();
    piece.read_end = scanner.read_end();
    piece.read_something = piece.read_end > (range.positioned ? range.start : 0);
    piece.ends_with_newline = scanner.ends_with_newline();
    piece.reached_end = input_.regular ? scanner.reached_end() : piece.piped.ends;
}

bool PieceWork::disagrees_on_end(const Piece& piece) const {
    // A piece of a file that found its end before bytes an earlier piece
    // read was read before the file grew to them.  Found at the same place
    // twice, the end is the file's own: it was cut short.
    return input_.regular && piece.reached_end && piece.read_end < furthest_read_ && piece.read_end != piece.end_found;
}

std::optional<Fault> PieceWork::walk(Piece& piece, char* thread_bytes) {
    while (disagrees_on_end(piece)) {
        piece.end_found = piece.read_end;
        convert(piece, thread_bytes);
    }
    furthest_read_ = std::max(furthest_read_, piece.read_end);
    piece.classes = walk_piece(walk_, piece.values.get(), piece.count);
    piece.lines_before = lines_before_;
    lines_before_ += piece.newlines;
    // A piece past the end of a file cut short read nothing: the last
    // byte is one an earlier piece read.
    if (piece.read_something) {
        read_end_ = piece.read_end;
        ends_with_newline_ = piece.ends_with_newline;
    }
    const bool after_the_end = piece.classes.end == PieceClasses::End::done;
    switch (piece.classes.end) {
        case PieceClasses::End::done:
            if (!strict_) return Fault{};
            // --strict: the first token after the end, in this piece or a
            // later one, is the fault; white space to the end is not.
            if (piece.classes.used < piece.count) return fault_after_end(walk_, 0, {});  // its line and quote: finish()
            break;
        case PieceClasses::End::bad_count:
            return piece.classes.fault;  // its line is found at the end
        case PieceClasses::End::none:
            break;
    }
    if (piece.fault.kind != Fault::Kind::none) {
        // Its values are all walked; what stopped it comes next.
        Fault fault = after_the_end ? fault_met_after_end(walk_, piece.fault) : piece.fault;
        if (fault.line != 0) fault.line += piece.lines_before;
        return fault;
    }
    if (!piece.reached_end) return std::nullopt;
    return fault_at_end(walk_, lines_before_, ends_with_newline_);
}

template <typename Look>
auto PieceWork::rescan(Piece& piece, char* thread_bytes, std::size_t position, Look look) const {
    Scanner scanner(range_of(piece), scan_bytes(piece, thread_bytes), block_, kernels_.convert, kernels_.count_newlines, nullptr);
    std::int32_t* const scratch = piece.values.get();
    std::size_t seen = 0;
    for (;;) {
        // Small enough that the value sought falls in the last fill.
        const std::size_t got = scanner.fill(scratch, position + 1 - seen);
        if (seen + got > position || got == 0) return look(scanner, position - seen);
        seen += got;
    }
}

void PieceWork::finish(Piece& last, Fault fault, char* thread_bytes) {
    const std::size_t used = last.classes.used;
    if (last.classes.end == PieceClasses::End::bad_count)
        fault.line = last.lines_before + rescan(last, thread_bytes, used - 1, [](const Scanner& s, std::size_t i) { return s.line_of_value(i); });
    const bool value_after_the_end = strict_ && last.classes.end == PieceClasses::End::done && used < last.count;
    if (value_after_the_end) {
        rescan(last, thread_bytes, used, [&](const Scanner& s, std::size_t i) {
            fault.line = last.lines_before + s.line_of_value(i);
            fault.word = s.quote_of_value(i);
            return 0;
        });
    }
    if (fault.kind != Fault::Kind::none) throw fault;
    if (!input_.regular) return;
    // Left as one Scanner would leave it: just past the last value used, or
    // at its end if the input ran out first or was read to it (--strict).
    if (last.classes.end == PieceClasses::End::done && !strict_) {
        seek_to(input_.fd, rescan(last, thread_bytes, used - 1, [](const Scanner& s, std::size_t i) { return s.offset_after_value(i); }));
    } else {
        seek_to(input_.fd, read_end_);
    }
}
