#include "program.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <new>
#include <string_view>
#include <system_error>

#include "fault.h"
#include "feed.h"
#include "io.h"
#include "output.h"
#include "report.h"
#include "ring.h"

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
    off_t size = 0;
    off_t start = 0;
    const bool regular = regular_file(input.fd(), size, start);
    // A pipe or a terminal on threads too: what comes faster than one
    // thread converts it is shared out, and what comes slowly is reported
    // as it comes all the same.  A small file is quicker on one.
    std::optional<PieceRing> ring;
    if (settings.threads > 0 && (!regular || worth_threads(size - start, settings))) {
        try {
            ring.emplace(RingInput{input.fd(), regular, start, size}, settings, out);
        } catch (const std::bad_alloc&) {
            // Too little memory for the pieces: one thread needs less.
        } catch (const std::system_error&) {
        }
    }
    // Once, whichever way the classes go: the input is open, so the report begins.
    put_header(out, settings.format, settings.header);
    if (ring) {
        ring->run();
        return;
    }
    const auto write_ready = [&out] { out.flush(); };
    Report report(out, settings.format, settings.kernels->class_stats);
    summarise_stream({input.fd(), regular && settings.file == nullptr, start}, *settings.kernels, report,
                     BeforeRead(write_ready));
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
