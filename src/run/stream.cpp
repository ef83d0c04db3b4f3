#include "stream.h"

#include "src/classes/walk.h"
#include "src/output/fault.h"
#include "src/output/report.h"

void summarise_stream(const StreamInput& input, const Kernels& kernels, const StreamBuffers& buffers, Report& report,
                      BeforeRead before_read) {
    std::int32_t* const values = buffers.values;
    Scanner scanner({input.fd, false}, buffers.scanner, StreamBuffers::kBlock, kernels.convert, kernels.count_newlines,
                    before_read);
    ClassWalk walk;
    const auto add = [&report](std::int64_t class_number, const std::int32_t* values, int n) {
        report.add(class_number, values, n);
    };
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
