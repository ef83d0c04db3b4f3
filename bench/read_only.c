/* The floor of any program that reads its input with read(2): read standard
 * input to its end in 128 KiB blocks, the size cat uses, and look at none of
 * it. */
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

static char block[128 << 10];

int main(void) {
    ssize_t got;
    while ((got = read(0, block, sizeof block)) != 0) {
        if (got < 0 && errno != EINTR) {
            perror("read_only: read");
            return 1;
        }
    }
    return 0;
}
