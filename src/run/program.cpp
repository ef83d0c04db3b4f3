#include "program.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>

#include "ring.h"
#include "src/input/scanner.h"
#include "src/output/output.h"
#include "src/output/report.h"
#include "src/system/io.h"
#include "stream.h"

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

// Everything a run needs on one thread, had at its start in one allocation
// and off the stack, which a small limit (ulimit -s) would not give it: the
// output's buffer and one stream's.  Had before the ring tries for more, it
// is there for one stream whenever the ring cannot have its pieces.
class RunMemory {
public:
    static constexpr std::size_t kBytes = StreamBuffers::kBytes + Writer::kBufferSize;
    static_assert(kBytes % kPageBytes == 0, "aligned_alloc takes a whole number of its alignment");

    // The C library's allocation, which returns null, where even the
    // nothrow operator new may throw and catch within the C++ runtime.
    // (Not allocate_pages(): that is the ring's, whose buffers the
    // in-process tests refuse one at a time to see it fall back to this.)
    RunMemory() : pages_(static_cast<char*>(std::aligned_alloc(kPageBytes, kBytes))) {}
    ~RunMemory() { std::free(pages_); }
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;

    bool had() const { return pages_ != nullptr; }
    StreamBuffers stream() const { return StreamBuffers(pages_); }
    char* output() const { return pages_ + StreamBuffers::kBytes; }

private:
    char* const pages_;
};

void summarise(const Settings& settings, const RunMemory& memory, Writer& out) {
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
    put_header(out, settings.format, settings.stats, settings.header);
    if (ring) {
        // The ring writes each piece's text past the buffer, which holds
        // the header alone, and writes what waits there too before its
        // reader's first read that may wait.
        ring->run();
        return;
    }
    // What is ready is written before a read that may wait, the header
    // included, so that whoever waits for the report, a person at a
    // terminal or the next program in a pipeline, has it at once.  A
    // regular file's reads never wait for a writer.
    const auto write_ready = [&out] { out.flush(); };
    const BeforeRead before_read = regular ? BeforeRead() : BeforeRead(write_ready);
    Report report(out, ClassReport(settings.format, settings.stats, settings.kernels->class_stats,
                                   settings.kernels->class_centre, settings.kernels->class_figures,
                                   settings.kernels->write_figures));
    summarise_stream({input.fd(), regular && settings.file == nullptr, start}, *settings.kernels, memory.stream(), report,
                     before_read, settings.strict);
}

// Ends the run at `fault`: the output completed before it goes first, unless
// the fault is that it cannot be written; if it cannot, that is the fault
// told.
int end_run(const Fault& fault, Writer& out, const char* input_name) {
    if (fault.kind != Fault::Kind::write) {
        try {
            out.flush();
        } catch (const Fault& write_fault) {
            return end_with(write_fault, input_name);
        }
    }
    return end_with(fault, input_name);
}

}  // namespace

int run(const Settings& settings) {
    const RunMemory memory;
    // Told without an exception: with this little memory, even the C++
    // runtime's reserve for exceptions (had before main, and smaller than
    // this) may be missing, and a throw would end the program with abort().
    if (!memory.had()) return end_with({.kind = Fault::Kind::memory}, settings.file);
    Writer out(STDOUT_FILENO, memory.output());
    try {
        summarise(settings, memory, out);
        out.flush();
        return 0;
    } catch (const Fault& fault) {
        return end_run(fault, out, settings.file);
    } catch (const std::bad_alloc&) {
        return end_run({.kind = Fault::Kind::memory}, out, settings.file);
    }
}

int end_with(const Fault& fault, const char* input_name) {
    // Static storage: not the stack, whose limit (ulimit -s) may be small,
    // nor the heap, which may be what ran out.  A run ends once, on the
    // thread that runs it.
    static MessageText message;
    format_fault(fault, input_name, message);
    // Nothing is left to tell if even this cannot be written.
    write_all(STDERR_FILENO, message.text, message.size);
    return exit_status(fault);
}
