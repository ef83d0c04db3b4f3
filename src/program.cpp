#include "program.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "fault.h"
#include "feed.h"
#include "integers.h"
#include "io.h"
#include "output.h"
#include "parallel.h"
#include "report.h"
#include "report_threads.h"
#include "walk.h"

namespace {

// An input file opened for the run, closed at its end.
class InputFile {
public:
    explicit InputFile(const char* path) : fd_(path == nullptr ? STDIN_FILENO : open_input(path)) {
        if (fd_ < 0) throw Fault{.kind = Fault::Kind::open, .error = errno};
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

void summarise(const Settings& settings, Writer& out) {
    const InputFile input(settings.file);
    const Kernels& kernels = *settings.kernels;
    off_t size = 0;
    off_t start = 0;
    const bool regular = regular_file(input.fd(), size, start);
    std::unique_ptr<Feed> feed;
    std::unique_ptr<ClassSink> sink;
    if (regular && worth_threads(size - start, settings)) {
        try {
            feed = std::make_unique<ParallelFeed>(input.fd(), start, size, settings);
            if (settings.threads.reporters > 0)
                sink = std::make_unique<ReportThreads>(out, settings.format, kernels.class_stats, settings.threads.reporters);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
    }
    // On a pipe or a terminal, a small file, or without threads: as it comes.
    if (!feed) feed = std::make_unique<StreamFeed>(input.fd(), regular && settings.file == nullptr, start, kernels, out);
    if (!sink) sink = std::make_unique<Report>(out, settings.format, kernels.class_stats);
    // Once, whichever sink reports: the input is open, so the report begins.
    put_header(out, settings.format, settings.header);
    Integers in(*feed);
    try {
        walk_classes(in, *sink);
    } catch (const Fault&) {
        sink->finish();  // the classes before the fault are reported
        throw;
    } catch (const std::bad_alloc&) {
        sink->finish();  // and before running out of memory, which run() tells
        throw;
    }
    sink->finish();
}

}  // namespace

int run(const Settings& settings, Writer& out) {
    try {
        summarise(settings, out);
        out.flush();
        return 0;
    } catch (const Fault& fault) {
        return end_with(fault, out, settings.file);
    } catch (const std::bad_alloc&) {
        return end_with({.kind = Fault::Kind::memory}, out, settings.file);
    }
}
