/* The floor of classstats's cost, as tight as a plain loop makes it: read
 * standard input in 1 MiB blocks with read(2), cut each after its last blank
 * (the token the cut falls in is carried to the front of the next block),
 * and for each token skip the blanks before it, read a sign and digits and
 * add the value to a sum.  Nothing else: no check of what a token holds, no
 * line counting, no classes.  Every token before a cut ends at a blank, so
 * the digit loop needs no bound. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20, kCarry = 64 };

/* The carried token, the block read after it, and a blank past its end. */
static char buffer[kCarry + kBlock + 1];

static int blank(unsigned char c) { return c == ' ' || (unsigned)(c - '\t') < 5; }

/* The sum of the tokens from p to end; the last ends at a blank. */
static unsigned long long sum_tokens(const char* p, const char* end) {
    unsigned long long sum = 0;
    for (;;) {
        while (p < end && blank((unsigned char)*p)) ++p;
        if (p == end) return sum;
        const int negative = *p == '-';
        p += negative || *p == '+';
        unsigned long long value = 0;
        for (unsigned digit; (digit = (unsigned)(unsigned char)*p - '0') < 10; ++p) value = value * 10 + digit;
        sum += negative ? 0 - value : value;
        /* Anything in the token after its digits is passed over. */
        while (!blank((unsigned char)*p)) ++p;
    }
}

int main(void) {
    char* const block = buffer + kCarry;
    size_t carried = 0;
    unsigned long long sum = 0;
    for (;;) {
        const ssize_t got = read(0, block, kBlock);
        if (got < 0) {
            if (errno == EINTR) continue;
            perror("parse_only: read");
            return 1;
        }
        char* const start = block - carried;
        char* const end = block + got;
        *end = ' ';
        if (got == 0) {
            sum += sum_tokens(start, end + 1);  /* the last token, if any */
            break;
        }
        char* cut = end;
        while (cut > start && !blank((unsigned char)cut[-1])) --cut;
        sum += sum_tokens(start, cut);
        carried = (size_t)(end - cut);
        if (carried > kCarry) {
            /* Longer than any token a benchmark makes: summed as two. */
            sum += sum_tokens(cut, end + 1);
            carried = 0;
        }
        memmove(block - carried, cut, carried);
    }
    printf("%llu\n", sum);
    return 0;
}
