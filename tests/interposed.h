// The program's own code, run in the test's process with the operating
// system's calls replaced (interposed.cpp links in place of
// src/system/system.cpp), so that the test decides how input arrives and
// output leaves: in pieces of any size, interrupted by signals, refused for
// a moment as on a non-blocking descriptor, or only partly written; and
// whether the input is a regular file, which the program then reads on
// threads, in pieces as small as the test likes.  The test also sets every
// choice the program would otherwise make by the machine: the vector code
// and the thread plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"
#include "simd_kinds.h"
#include "src/run/kernels.h"
#include "src/run/settings.h"

struct IoPlan {
    std::size_t read_piece = 0;     // the most bytes one read returns; 0: as many as asked for
    std::size_t write_piece = 0;    // the most bytes one write takes; 0: all it is given
    unsigned interrupt_every = 0;   // every k-th read or write fails with EINTR instead; 0: none
    unsigned refuse_every = 0;      // every k-th read or write fails with EAGAIN, until poll(2); 0: none
    bool regular_file = false;      // standard input is a regular file (and can be read with pread)
    int threads = 0;                // threads that share the pieces of a pipe or a large enough regular file; 0: one stream
    std::size_t piece_bytes = 0;    // the size of the pieces it is cut into; 0: the program's own
    Simd simd = Simd::portable;     // the vector code
    const Kernels* kernels = nullptr;  // in place of simd's, if set
    // Set: the regular file as every read finds it, while fstat(2) still
    // tells the size of the input: a file that grew, or was cut short, once
    // the program had learnt its size.
    const std::string* changed_to = nullptr;
    // With changed_to: reads find the file as it was until one begins at or
    // past its end, and find that end; every read after finds it changed.
    // A read before then that asks for bytes past the end waits for it (a
    // few seconds at most): so a piece past the planned ones finds the old
    // end while the piece before it reads on into what was added.
    bool changes_once_end_found = false;
    // With changed_to: reads that begin before this offset find the file as
    // it was (0: none do), as if they were made before it changed and every
    // read at or past it after: so a piece reads on past its end into what
    // the piece after it finds gone.
    std::size_t changed_from = 0;
    unsigned refuse_buffer = 0;     // the k-th page-aligned buffer asked for (from 1) cannot be had; 0: none
    // Reads end here: every read (or pread) of what lies past it fails with
    // EIO, as a failing disk or a lost connection makes it; SIZE_MAX: none.
    std::size_t reads_fail_at = SIZE_MAX;
    // A pipe's writer pauses here (0: never), once: until the program has
    // found the pipe empty (a poll(2) that does not wait) or waited for it,
    // no read goes past it.
    std::size_t pause_at = 0;
    // A pipe's writer holds it open past the end of the input: a poll(2)
    // that does not wait finds nothing there, and a wait for more is where
    // the writer would go on holding it open: what the program has written
    // by then is kept (output_before_waiting()), and the writer then closes
    // the pipe.
    bool writer_stays = false;
    // Each poll(2) of standard input fails with this errno, and goes
    // through only when the same thread makes it again at once: one that
    // looks without waiting (look_fails_with), or one that waits
    // (wait_fails_with).  EINTR, as a signal makes it, is to be made again;
    // any other (ENOMEM) is a read error.  0: none fails.
    int look_fails_with = 0;
    int wait_fails_with = 0;
    // Standard output takes this many bytes, and every write past them
    // fails with ENOSPC, as a full disk makes it; SIZE_MAX: none fails.
    std::size_t output_fails_at = SIZE_MAX;
};

// Runs the program in this process on `input`, as `plan` says, with `args`
// on its command line.
Outcome run_interposed(std::string_view input, const IoPlan& plan, const std::vector<std::string>& args = {});

// Where standard input was left, after the last run on a regular file.
std::size_t input_offset_after_run();

// Page-aligned buffers the last run asked for, those refused included.
unsigned buffers_asked();

// With writer_stays: the standard output of the last run as it stood when
// the program first waited for more input past its end, or all of it if it
// never did.
std::string output_before_waiting();

// With writer_stays: whether the last run waited for more input past its
// end, by a read or a poll(2) that waits.
bool waited_for_the_writer();
