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
// The data flows one way through the stages, a folder each under src/:
//
//     input/    bytes, as one stream or in pieces (scanner, file_cuts,
//               pipe_reader)
//     convert/  -> integers, with what a message needs to name their line
//               (tokens, the plain reading; convert and each instruction
//               set's converter)
//     classes/  -> classes (walk)
//     stats/    -> statistics (stats and each instruction set's version)
//     output/   -> the report's text and its output (report, output), and
//               the message of a fault (fault)
//
// run/ runs them: program takes the input as one stream (stream), or, on
// several threads, as pieces through a ring (ring schedules, piece works
// on each piece), any thread any piece, their reports written in order.
// system/ makes the system calls that every stage asks for.  No reader
// writes: before a read that may wait, it takes a step the run gives it,
// which writes what is ready.  A fault is a Fault (output/fault.h), thrown
// where it is found and told once by the run, after the completed output.
// main makes the run's settings, once, from the command line (run/options),
// the environment (run/kernels, the table of vector code) and the machine
// (run/settings).

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "src/output/fault.h"
#include "src/run/kernels.h"
#include "src/run/options.h"
#include "src/run/program.h"
#include "src/run/settings.h"
#include "src/system/io.h"

#ifndef CLASSSTATS_VERSION
#define CLASSSTATS_VERSION "unknown"
#endif

namespace {

// The text --version writes: the program and its version; the vector code a
// run would use, as CLASSSTATS_SIMD (`forced`) chooses, and every kind this
// processor runs, so that a bug report or a benchmark can say which ran;
// then the licence.  A CLASSSTATS_SIMD that a run refuses is told here in
// the run's own message, not refused: --version is what a user asks to
// find out what a run would do, and its first line does not depend on it.
// Built in static storage, as a message is (program.cpp).
std::string_view version_text(const char* forced) {
    static char text[1024];
    std::size_t size = 0;
    const auto put = [&size](std::string_view part) {
        const std::size_t room = std::min(part.size(), sizeof text - size);
        std::memcpy(text + size, part.data(), room);
        size += room;
    };
    put("classstats " CLASSSTATS_VERSION "\nVector code: ");
    try {
        put(kind_of(simd_for(forced)).name);
    } catch (const Fault& fault) {
        static MessageText message;
        format_fault(fault, nullptr, message);
        // The message less its "classstats: " and its newline.
        constexpr std::string_view kProgram = "classstats: ";
        std::string_view told(message.text, message.size);
        told.remove_prefix(kProgram.size());
        told.remove_suffix(1);
        put("none (a run ends with status 2: ");
        put(told);
        put(")");
    }
    put("\nVector code this processor runs:");
    std::string_view separator = " ";
    for (const SimdKind& kind : simd_kinds()) {
        if (!processor_has(kind.simd)) continue;
        put(separator);
        put(kind.name);
        separator = ", ";
    }
    put("\nCopyright (c) 2026 the classstats authors\n"
        "License MIT: <https://opensource.org/license/mit>\n");
    return {text, size};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse_options(argc, argv);
        if (!options.help && !options.version)
            return run(settings_for(options, available_cpus(), simd_for(std::getenv("CLASSSTATS_SIMD"))));
        const std::string_view text = options.help ? kUsage : version_text(std::getenv("CLASSSTATS_SIMD"));
        if (!write_all(STDOUT_FILENO, text.data(), text.size())) throw Fault{.kind = Fault::Kind::write, .error = errno};
        return 0;
    } catch (const Fault& fault) {
        // The command line is wrong, or the text asked for cannot be
        // written: nothing else has been.
        return end_with(fault, nullptr);
    }
}
