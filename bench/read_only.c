/* The floor of any program that reads its input with read(2): read standard
 * input to its end and look at none of it, in blocks of KIB KiB: by default
 * 128, the size cat uses; 1024, a MiB at a time, for the reader that only
 * empties a pipe, which classstats on a pipe is set beside.
 *
 *     read_only [KIB] */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kLargest = 1 << 20 };

static char block[kLargest];

int main(int argc, char** argv) {
    const long kib = argc > 1 ? atol(argv[1]) : 128;
    if (argc > 2 || kib < 1 || kib > kLargest >> 10) {
        fprintf(stderr, "usage: read_only [KIB], KIB from 1 to %d\n", kLargest >> 10);
        return 2;
    }
    const size_t size = (size_t)kib << 10;
    ssize_t got;
    while ((got = read(0, block, size)) != 0) {
        if (got < 0 && errno != EINTR) {
            perror("read_only: read");
            return 1;
        }
    }
    return 0;
}
