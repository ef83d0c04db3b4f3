/* What a user would otherwise write in C: scanf per integer, printf per
 * line, and the exchange sort.  The gap is a long long so that it agrees with
 * classstats on values across the whole 32-bit range. */
#include <stdio.h>

int t, n, a[51];
long long ans;

int main(void) {
    scanf("%d", &t);
    for (int i = 1; i <= t; i++) {
        scanf("%d", &n);
        for (int j = 1; j <= n; j++) scanf("%d", &a[j]);
        for (int j = 1; j <= n; j++)
            for (int k = j + 1; k <= n; k++)
                if (a[j] > a[k]) {
                    int swap = a[j];
                    a[j] = a[k];
                    a[k] = swap;
                }
        ans = 0;
        for (int j = 1; j < n; j++)
            if ((long long)a[j + 1] - a[j] > ans) ans = (long long)a[j + 1] - a[j];
        printf("Class %d\n", i);
        printf("Max %d, Min %d,Largest gap %lld\n", a[n], a[1], ans);
    }
    return 0;
}
