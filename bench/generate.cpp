// Writes a benchmark input to standard output: CLASSES classes of 1 to 50
// values each, the values either in -1000..1000 ("small") or across the whole
// 32-bit range ("full").  The same arguments always give the same bytes.
//
//     generate CLASSES small|full [SEED]
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// splitmix64: tiny, and the same on every platform, unlike the standard
// library's distributions.
std::uint64_t state;
std::uint64_t next_random() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

char block[1 << 20];
std::size_t used;

void flush() {
    for (std::size_t done = 0; done < used;) {
        const ssize_t wrote = write(STDOUT_FILENO, block + done, used - done);
        if (wrote <= 0) std::exit(1);  // a reader that stops early ends the stream
        done += static_cast<std::size_t>(wrote);
    }
    used = 0;
}

void put(std::int64_t number, char after) {
    if (sizeof block - used < 32) flush();
    used = static_cast<std::size_t>(std::to_chars(block + used, block + sizeof block, number).ptr - block);
    block[used++] = after;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[2], "small") != 0 && std::strcmp(argv[2], "full") != 0)) {
        std::fprintf(stderr, "usage: generate CLASSES small|full [SEED]\n");
        return 2;
    }
    const long long classes = std::atoll(argv[1]);
    const bool full = std::strcmp(argv[2], "full") == 0;
    state = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    put(classes, '\n');
    for (long long i = 0; i < classes; ++i) {
        const int count = 1 + static_cast<int>(next_random() % 50);
        put(count, '\n');
        for (int j = 0; j < count; ++j) {
            const std::uint64_t r = next_random();
            const std::int64_t value =
                full ? static_cast<std::int32_t>(static_cast<std::uint32_t>(r)) : static_cast<std::int64_t>(r % 2001) - 1000;
            put(value, j + 1 < count ? ' ' : '\n');
        }
    }
    flush();
    return 0;
}
