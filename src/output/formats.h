// The formats of the report, in one table: each one's name, as --format
// takes it, --help lists it and the message for a format it does not know
// offers it (report.h writes each).
#pragma once

#include <string_view>

enum class Format { text, tsv, csv, json };

struct FormatName {
    std::string_view name;
    Format format;
    std::string_view note = {};  // what --help says of it, if anything
};

inline constexpr FormatName kFormats[] = {
    {"text", Format::text},
    {"tsv", Format::tsv},
    {"csv", Format::csv},
    {"json", Format::json, "JSON Lines"},
};
