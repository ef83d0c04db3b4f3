#include "feed.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "fault.h"
#include "io.h"
#include "report.h"
#include "stats.h"
#include "walk.h"

namespace {

constexpr std::size_t kBlock = std::size_t{128} * 1024;  // bytes asked of each read(2)
constexpr std::size_t kBatch = 16 * 1024;                // values converted before the walk takes them

struct PagesDeleter {
    void operator()(char* pages) const { free_pages(pages); }
};

// The Scanner's buffer, and the values of one batch with as many as a class
// can hold to spare past the last.
struct Buffers {
    static constexpr std::size_t kBytes = (scanner_buffer_size(kBlock) + kPageBytes - 1) / kPageBytes * kPageBytes;

    Buffers() : bytes(static_cast<char*>(allocate_pages(kBytes))) {
        if (!bytes) throw std::bad_alloc();
        // Left uninitialised, so that only what the input uses becomes resident.
        values.reset(new std::int32_t[kBatch + kLargestClass]);
    }

    std::unique_ptr<char, PagesDeleter> bytes;
    std::unique_ptr<std::int32_t[]> values;
};

}  // namespace

void summarise_stream(const StreamInput& input, const Kernels& kernels, Report& report, BeforeRead before_read) {
    const Buffers buffers;
    std::int32_t* const values = buffers.values.get();
    Scanner scanner({input.fd, false}, buffers.bytes.get(), kBlock, kernels, before_read);
    ClassWalk walk;
    alignas(32) std::array<std::int32_t, kClassSlots> a;  // a class's values, which the statistics may overwrite past
    const auto add = [&](std::int64_t class_number, const std::int32_t* from, int n) {
        // As many values as a class can hold, so that the copy's length does
        // not vary: the batch, and a class held from the batch before, have
        // that many to spare past their last.
        std::memcpy(a.data(), from, kLargestClass * sizeof a[0]);
        report.add(class_number, a.data(), n);
    };
    for (;;) {
        const std::size_t count = scanner.fill(values, kBatch);
        if (count == 0) {
            // The input has ended, or a fault stands in the way of the rest.
            if (scanner.fault().kind != Fault::Kind::none) throw scanner.fault();
            const Fault fault = fault_at_end(walk, scanner.newlines_passed(), scanner.ends_with_newline());
            if (fault.kind != Fault::Kind::none) throw fault;
            return;  // nothing but white space: no classes
        }
        const PieceClasses classes = walk_piece(walk, values, count);
        for_each_class(classes, values, add);
        switch (classes.end) {
            case PieceClasses::End::none:
                break;
            case PieceClasses::End::done:
                // Whatever follows the last announced class is not read: a
                // regular file is left just past it, so that whoever reads
                // on gets the rest.
                if (input.seekable) seek_to(input.fd, input.start + scanner.offset_after_value(classes.used - 1));
                return;
            case PieceClasses::End::bad_count: {
                Fault fault = classes.fault;
                fault.line = scanner.line_of_value(classes.used - 1);
                throw fault;
            }
        }
    }
}
