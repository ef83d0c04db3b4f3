// src/run/: what runs the stages.  It takes the command line, the
// environment and the machine, makes the run's settings once (settings.h,
// options.h, kernels.h), and takes the input through the stages as one
// stream (stream.h) or in pieces on threads (ring.h, piece.h).
//
// One run of the program, once its settings are made: the input opened, one
// stream or the ring of pieces chosen for it, the classes walked, and the
// run ended with the report, or with the report of the classes before a
// fault and then its message.  The run is the one stage that writes: the
// readers it starts only say when they are about to wait.
#pragma once

#include "settings.h"
#include "src/output/fault.h"

// Returns the exit status.
int run(const Settings& settings);

// Ends a run that has written nothing at `fault` (a wrong command line, say):
// writes its message, naming `input_name` (null: standard input) where the
// message names the input, and returns the exit status.
int end_with(const Fault& fault, const char* input_name);
