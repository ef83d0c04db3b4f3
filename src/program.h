// One run of the program, once its settings are made: the input opened, a
// feed and a sink chosen for it, the classes walked, and the run ended with
// the report, or with the report of the classes before a fault and its
// message.
#pragma once

#include "settings.h"

class Writer;

// Returns the exit status.
int run(const Settings& settings, Writer& out);
