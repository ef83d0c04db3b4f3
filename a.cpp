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

#include <cerrno>
#include <cstdlib>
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

int main(int argc, char** argv) {
    try {
        const Options options = parse_options(argc, argv);
        if (!options.help && !options.version)
            return run(settings_for(options, available_cpus(), simd_for(std::getenv("CLASSSTATS_SIMD"))));
        constexpr std::string_view kVersion =
            "classstats " CLASSSTATS_VERSION "\n"
            "Copyright (c) 2026 the classstats authors\n"
            "License MIT: <https://opensource.org/license/mit>\n";
        const std::string_view text = options.help ? kUsage : kVersion;
        if (!write_all(STDOUT_FILENO, text.data(), text.size())) throw Fault{.kind = Fault::Kind::write, .error = errno};
        return 0;
    } catch (const Fault& fault) {
        // The command line is wrong, or the text asked for cannot be
        // written: nothing else has been.
        return end_with(fault, nullptr);
    }
}
