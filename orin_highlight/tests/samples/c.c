#include <stdio.h>
#define MAX 10 /* upper bound */

/** Adds two numbers. */
static int add(int a, int b) { return a + b; }

int main(void) {
    char c = '\n';
    unsigned long n = 0x1Fu + 077 + 3.5e2f;
    // print the result
    printf("sum: %d\t\"ok\"\n", add(1, MAX));
    return c == '\0' ? 1 : NULL == 0;
}
