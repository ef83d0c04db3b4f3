/* The floor of classstats's cost: read standard input in 1 MiB blocks and
 * convert every integer (optional sign, decimal digits), summing them, and do
 * nothing else. */
#include <stdio.h>
#include <unistd.h>

static char block[1 << 20];

int main(void) {
    long long sum = 0, number = 0;
    int negative = 0, in_number = 0;
    ssize_t got;
    while ((got = read(0, block, sizeof block)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            const char c = block[i];
            if (c >= '0' && c <= '9') {
                number = number * 10 + (c - '0');
                in_number = 1;
            } else {
                if (in_number) sum += negative ? -number : number;
                number = 0;
                in_number = 0;
                negative = c == '-';
            }
        }
    }
    if (in_number) sum += negative ? -number : number;
    printf("%lld\n", sum);
    return 0;
}
