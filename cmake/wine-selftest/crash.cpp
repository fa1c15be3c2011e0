/*
 * Prints a line, then writes through a pointer that is null for ordinary argument counts.
 */
#include <cstdio>

int main(int argc, char**) {
    std::puts("deliberate crash");
    volatile int* p = argc > 100 ? &argc : nullptr;
    *p = 1;
    return 0;
}
