// classstats: summarise classes of integers.
//
// The input is a class count, then for each class a value count and that many
// values, all whitespace-separated decimal integers.  For each class its
// largest value, smallest value and largest gap (the greatest difference
// between neighbouring values once the class is in ascending order) are
// written, as
//
//     Class 1
//     Max 10, Min -5,Largest gap 10
//
// or as TSV or JSON Lines.  Faulty input ends the run with the classes
// completed so far on standard output, one "classstats: " line on standard
// error and exit status 1.
//
// The data flows one way through the stages, each in its own file under
// src/:  bytes (io, scanner; parallel for regular files on several threads)
// -> integers, with what a message needs to name their line (tokens,
// convert, integers) -> classes (the walk, here) -> statistics (order) ->
// report lines (report) -> output (output).  A fault is a Failure (failure.h),
// thrown where it is found and written here, after the completed output.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>

#include "src/failure.h"
#include "src/integers.h"
#include "src/io.h"
#include "src/options.h"
#include "src/order.h"
#include "src/output.h"
#include "src/parallel.h"
#include "src/report.h"
#include "src/report_threads.h"

#ifndef CLASSSTATS_VERSION
#define CLASSSTATS_VERSION "unknown"
#endif

namespace {

// Reads every announced class and hands it on.
void summarise(Integers& in, ClassSink& out) {
    std::int32_t t;  // number of classes the input announces
    if (!in.next(t)) return;  // nothing but white space: no classes
    for (std::int64_t i = 1; i <= t; ++i) {
        std::int32_t n;  // number of values in this class
        if (!in.next(n)) in.reject_at_end("input ends after %lld of %d classes", static_cast<long long>(i - 1), t);
        if (n < 1 || n > kCapacity)
            in.reject_last("class %lld has %d values; a class holds 1 to %d", static_cast<long long>(i), n, kCapacity);
        alignas(32) std::array<std::int32_t, kClassSlots> a;  // the class's values
        const int got = in.take(a.data(), n);
        if (got < n) in.reject_at_end("input ends after %d of %d values of class %lld", got, n, static_cast<long long>(i));
        out.add(i, a.data(), n);
    }
    // Whatever follows the last announced class is not read.
    in.finish();
}

// An input file opened for the run, closed at its end.
class InputFile {
public:
    explicit InputFile(const char* path) : fd_(path == nullptr ? STDIN_FILENO : open_input(path)) {
        if (fd_ < 0) fail_system(Failure::Kind::open, errno);
    }
    ~InputFile() {
        if (fd_ != STDIN_FILENO) close_input(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

void run(const Options& options, Writer& out) {
    const InputFile input(options.file);
    const Simd simd = chosen_simd();
    const StatsFunction class_stats = stats_function(simd);
    off_t size = 0;
    off_t start = 0;
    const bool regular = regular_file(input.fd(), size, start);
    const int threads = options.threads > 0 ? options.threads : available_cpus();
    std::unique_ptr<Feed> feed;
    std::unique_ptr<ClassSink> sink;
    if (regular && worth_threads(size - start, threads)) {
        const ThreadPlan plan = plan_threads(threads);
        try {
            feed = std::make_unique<ParallelFeed>(input.fd(), start, size, plan.converters, simd);
            if (plan.reporters > 0) sink = std::make_unique<ReportThreads>(out, options.format, class_stats, plan.reporters);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
    }
    // On a pipe or a terminal, a small file, or without threads: as it comes.
    if (!feed) feed = std::make_unique<StreamFeed>(input.fd(), regular && options.file == nullptr, start, simd, out);
    if (!sink) sink = std::make_unique<Report>(out, options.format, class_stats);
    Integers in(*feed);
    try {
        summarise(in, *sink);
    } catch (const Failure&) {
        sink->finish();  // the classes before the fault are reported
        throw;
    }
    sink->finish();
}

// Ends the run at `failure`: the classes completed before it go first,
// unless the fault is that they cannot be written; if they cannot, that is
// the fault to tell.
int end_with(const Failure& failure, Writer& out, const char* input_name) {
    Failure told = failure;
    if (failure.kind != Failure::Kind::write) {
        try {
            out.flush();
        } catch (const Failure& write_failure) {
            told = write_failure;
        }
    }
    char message[sizeof told.detail + 20000];
    // Nothing is left to tell if even this cannot be written.
    write_all(STDERR_FILENO, message, format_failure(told, input_name, message, sizeof message));
    return exit_status(told);
}

}  // namespace

int main(int argc, char** argv) {
    Writer out(STDOUT_FILENO);
    const char* input_name = nullptr;
    try {
        const Options options = parse_options(argc, argv);
        input_name = options.file;
        if (options.help) {
            out.put(kUsage.data(), kUsage.size());
        } else if (options.version) {
            constexpr char kVersion[] = "classstats " CLASSSTATS_VERSION "\n";
            out.put(kVersion, sizeof kVersion - 1);
        } else {
            run(options, out);
        }
        out.flush();
        return 0;
    } catch (const Failure& failure) {
        return end_with(failure, out, input_name);
    } catch (const std::bad_alloc&) {
        Failure failure;
        failure.kind = Failure::Kind::memory;
        return end_with(failure, out, input_name);
    }
}
