/*
 * Prints a line and exits with status 1.
 */
#include <cstdio>

int main() {
    std::puts("deliberate failure");
    return 1;
}
