#include "stat_list.h"

#include "fault.h"

StatList parse_stat_list(const char* text) {
    const std::string_view list(text);
    StatList chosen;
    chosen.size = 0;
    const auto reject = [text] { throw Fault{.kind = Fault::Kind::bad_stat_list, .word = quote_word(text)}; };
    if (list == "all") {
        for (int i = 0; i < kStatCount; ++i) chosen.stats[static_cast<std::size_t>(i)] = static_cast<Stat>(i);
        chosen.size = kStatCount;
        return chosen;
    }
    // An empty list, an empty item (",max", "max,,min", "max,") or a name
    // twice is as wrong as an unknown name: each asks for no one report.
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        const std::string_view name = list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        int found = 0;
        while (found < kStatCount && kStatKeys[static_cast<std::size_t>(found)] != name) ++found;
        if (found == kStatCount || chosen.has(static_cast<Stat>(found))) reject();
        chosen.stats[static_cast<std::size_t>(chosen.size++)] = static_cast<Stat>(found);
        if (comma == std::string_view::npos) return chosen;
        from = comma + 1;
    }
}
