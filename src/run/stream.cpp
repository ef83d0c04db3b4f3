#include "stream.h"

#include "src/classes/walk.h"
#include "src/output/fault.h"
#include "src/output/report.h"

namespace {

// --strict, once the walk has ended at the `used` of the `count` values of
// the last fill: the rest is read to its end, and its first token, if any,
// is the fault.  A value at a time, so that reading stops at the first.
void refuse_the_rest(Scanner& scanner, const ClassWalk& walk, std::int32_t* values, std::size_t used, std::size_t count) {
    for (;;) {
        if (used < count) throw fault_after_end(walk, scanner.line_of_value(used), scanner.quote_of_value(used));
        count = scanner.fill(values, 1);
        used = 0;
        if (count == 0) {
            const Fault met = fault_met_after_end(walk, scanner.fault());
            if (met.kind != Fault::Kind::none) throw met;
            return;  // white space to the end, which a regular file is left at
        }
    }
}

}  // namespace

void summarise_stream(const StreamInput& input, const Kernels& kernels, const StreamBuffers& buffers, Report& report,
                      BeforeRead before_read, bool strict) {
    std::int32_t* const values = buffers.values;
    Scanner scanner({input.fd, false}, buffers.scanner, StreamBuffers::kBlock, kernels.convert, kernels.count_newlines,
                    before_read);
    ClassWalk walk;
    for (;;) {
        const std::size_t count = scanner.fill(values, StreamBuffers::kBatch);
        if (count == 0) {
            // The input has ended, or a fault stands in the way of the rest.
            if (scanner.fault().kind != Fault::Kind::none) throw scanner.fault();
            const Fault fault = fault_at_end(walk, scanner.newlines_passed(), scanner.ends_with_newline());
            if (fault.kind != Fault::Kind::none) throw fault;
            return;  // nothing but white space: no classes
        }
        const PieceClasses classes = walk_piece(walk, values, count);
        report.add([&](auto add) { for_each_class(classes, values, add); });
        switch (classes.end) {
            case PieceClasses::End::none:
                break;
            case PieceClasses::End::done:
                if (strict) {
                    refuse_the_rest(scanner, walk, values, classes.used, count);
                    return;
                }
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
