// The class walk: the integers read as a class count, then for each class a
// value count and that many values; each class is handed on whole.
#pragma once

#include "integers.h"
#include "report.h"

// Reads every announced class from `in` and hands each to `out`; ends the
// run at a class the input cannot complete.
void walk_classes(Integers& in, ClassSink& out);
