#include "scanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "src/system/io.h"

namespace {

// A token cut by the end of a block is carried to the front of the buffer.
static_assert(kCarriedBytes + kReadBefore <= kCarryRoom);

// How far the reference reading goes on once the converter has declined,
// before handing back: far enough that an awkward byte ahead, which the
// converter sees in its lookahead and declines at, is behind it by then.
constexpr std::size_t kPlainStretch = 160;

bool begins(const char* p, std::size_t available, std::string_view mark) {
    return std::memcmp(p, mark.data(), std::min(available, mark.size())) == 0;
}

constexpr std::string_view kUtf16LittleMark = "\xff\xfe";
constexpr std::string_view kUtf16BigMark = "\xfe\xff";

}  // namespace

Scanner::Scanner(const ScanRange& range, char* buffer, std::size_t block, ConvertFunction convert,
                 NewlineFunction count_newlines, BeforeRead before_read)
    : range_(range),
      block_(buffer + kCarryRoom),
      block_size_(block),
      convert_(convert),
      newlines_(count_newlines),
      before_read_(before_read),
      data_(block_),
      pos_(block_),
      end_(block_),
      batch_(block_),
      block_offset_(range.positioned ? range.start : 0),
      next_offset_(block_offset_),
      check_order_mark_(range.at_origin) {
    if (range.in_block < 0) {
        std::memset(block_, 0, kReadAfter);
        return;
    }
    // The whole input is at hand already, so it has ended.
    end_ = block_ + range.in_block;
    next_offset_ = range.in_block;
    at_eof_ = true;
}

std::uint64_t Scanner::line_of(const char* p) const { return lines_before_ + 1 + newlines_(data_, p); }

std::uint64_t Scanner::newlines_passed() const { return lines_before_ + newlines_(data_, pos_); }

off_t Scanner::offset_of(const char* p) const { return block_offset_ + (p - block_); }

bool Scanner::at_limit(const char* p) const {
    // A carried token was found to start before the limit before it was
    // carried, and its offset, as carried, may no longer be its own.
    return range_.limit >= 0 && offset_of(p) >= range_.limit && !(carried_admitted_ && p == data_);
}

const char* Scanner::stop_for_converter() const {
    if (range_.limit < 0) return end_;
    const off_t room = range_.limit - block_offset_;
    if (room >= end_ - block_) return end_;
    return room <= pos_ - block_ ? pos_ : block_ + room;
}

void Scanner::carry(const char* from) {
    lines_before_ += newlines_(data_, from);  // a token holds no newline
    if (from != data_) newline_before_data_ = from[-1] == '\n';
    const std::size_t length = static_cast<std::size_t>(end_ - from);
    carried_admitted_ = length > 0;
    // Through a copy of its own, as a token longer than a block is carried
    // from the front of the buffer to the front of the buffer.
    char carried[kCarriedBytes];
    const std::size_t kept = carry_token(from, length, carried);
    data_ = block_ - kept;
    std::memcpy(const_cast<char*>(data_), carried, kept);
    pos_ = data_;
}

bool Scanner::refill(const char* keep_from) {
    if (at_eof_) return false;
    before_read_();
    carry(keep_from);
    std::size_t want = block_size_;
    if (range_.positioned && range_.limit >= 0) {
        constexpr auto kPast = static_cast<off_t>(kReadPastLimit);
        const off_t to_limit = range_.limit - next_offset_ + kPast;
        want = std::min(want, static_cast<std::size_t>(std::max(to_limit, kPast)));
    }
    const ssize_t got = range_.positioned ? read_some_at(range_.fd, block_, want, next_offset_)
                                          : read_some(range_.fd, block_, want);
    if (got < 0) {
        fault_.kind = Fault::Kind::read;
        fault_.error = errno;
        return false;
    }
    block_offset_ = next_offset_;
    next_offset_ += got;
    end_ = block_ + got;
    std::memset(block_ + got, 0, kReadAfter);
    if (got == 0) at_eof_ = true;
    return true;
}

bool Scanner::prepare() {
    if (range_.skip_first) {
        // The token that starts before this stretch belongs to the one before.
        for (;;) {
            pos_ = skip_token(pos_, end_);
            if (pos_ != end_ || at_eof_ || at_limit(end_)) break;
            if (!refill(end_)) return false;
        }
        range_.skip_first = false;
    }
    if (check_order_mark_) {
        // Enough bytes to tell a byte order mark, unless the input is shorter.
        for (;;) {
            const auto available = static_cast<std::size_t>(end_ - pos_);
            const bool could_be = (available < kUtf8Mark.size() && begins(pos_, available, kUtf8Mark)) ||
                                  (available < kUtf16LittleMark.size() &&
                                   (begins(pos_, available, kUtf16LittleMark) || begins(pos_, available, kUtf16BigMark)));
            if (!could_be || at_eof_) break;
            if (!refill(pos_)) return false;
        }
        check_order_mark_ = false;
        const auto available = static_cast<std::size_t>(end_ - pos_);
        if (starts_with_utf8_mark(pos_, available)) {
            pos_ += kUtf8Mark.size();  // written by some editors; it means nothing here
        } else if (available >= kUtf16LittleMark.size() &&
                   (begins(pos_, available, kUtf16LittleMark) || begins(pos_, available, kUtf16BigMark))) {
            fault_.kind = Fault::Kind::utf16;
            fault_.line = 1;
            return false;
        }
    }
    return true;
}

void Scanner::record(Fault::Kind kind, const char* token, const Token& scanned) {
    fault_.kind = kind;
    fault_.line = line_of(token);
    const auto length = static_cast<std::size_t>(scanned.end - token);
    fault_.word = quote(token, length, length > kQuoteLimit);
    pos_ = token;
}

std::size_t Scanner::fill(std::int32_t* out, std::size_t capacity) {
    if (finished_ || fault_.kind != Fault::Kind::none) return 0;
    if ((range_.skip_first || check_order_mark_) && !prepare()) return 0;
    batch_ = pos_;
    std::size_t count = 0;
    for (;;) {
        const Converted fast = convert_(pos_, stop_for_converter(), end_, out + count, capacity - count);
        pos_ = fast.next;
        count += fast.count;
        if (count == capacity) return count;
        // The reference reading, a token at a time, where the converter
        // declined: near the end of the data, at the limit, or at a token it
        // does not take.
        const char* hand_back = pos_ + kPlainStretch;
        while (pos_ < hand_back) {
            const char* p = skip_space(pos_, end_);
            if (at_limit(p)) {
                // Newlines past the limit belong to the stretch after it.
                const off_t room = range_.limit - block_offset_;
                if (room > pos_ - block_) pos_ = room >= p - block_ ? p : block_ + room;
                finished_ = true;
                return count;
            }
            pos_ = p;
            if (p == end_ && at_eof_) {
                finished_ = true;
                return count;
            }
            // At the end of the data, the next token is still to come.
            const Token token = p == end_ ? Token{TokenKind::incomplete, 0, p} : scan_token(p, end_, at_eof_);
            switch (token.kind) {
                case TokenKind::integer:
                    out[count++] = token.value;
                    pos_ = token.end;
                    carried_admitted_ = false;
                    if (count == capacity) return count;
                    break;
                case TokenKind::incomplete:
                    // The values so far come from the data at hand; they go
                    // first, before it is replaced.
                    if (count > 0) return count;
                    if (!refill(p)) return 0;
                    batch_ = pos_;
                    hand_back = pos_ + kPlainStretch;
                    break;
                case TokenKind::not_integer:
                    record(Fault::Kind::not_integer, p, token);
                    return count;
                case TokenKind::too_big:
                    record(Fault::Kind::too_big, p, token);
                    return count;
            }
        }
    }
}

const char* Scanner::token_at(std::size_t index) const {
    const char* p = skip_space(batch_, end_);
    for (std::size_t i = 0; i < index; ++i) p = skip_space(skip_token(p, end_), end_);
    return p;
}

std::uint64_t Scanner::line_of_value(std::size_t index) const { return line_of(token_at(index)); }

QuoteText Scanner::quote_of_value(std::size_t index) const {
    // A value's token is whole in the data at hand: one carried there
    // lacks only leading zeros past kZerosCarried, beyond the quote's reach.
    const char* token = token_at(index);
    return quote(token, static_cast<std::size_t>(skip_token(token, end_) - token), false);
}

off_t Scanner::offset_after_value(std::size_t index) const {
    const char* p = skip_token(token_at(index), end_);
    if (p != end_) ++p;
    return offset_of(p);
}
