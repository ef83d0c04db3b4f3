// The reporting stage: each class's statistics as text, in the format the
// user chose, into the output block.
//
//     text  Class 1
//           Max 10, Min -5,Largest gap 10
//     tsv   class	max	min	gap       (a header line, then a row a class)
//           1	10	-5	10
//     json  {"class":1,"max":10,"min":-5,"gap":10}   (JSON Lines)
#pragma once

#include <cstdint>

#include "order.h"

class Writer;

enum class Format { text, tsv, json };

class Report {
public:
    Report(Writer& out, Format format);

    void add(std::int64_t class_number, const ClassStats& stats);

private:
    Writer& out_;
    Format format_;
};
