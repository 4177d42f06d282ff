#include <malloc.h>

#include <iostream>

#include "kelforgecli/KelForgeCli.h"

int main(int argc, char** argv) {
    // A run makes its files and ends: memory freed on the way is kept for what is allocated next
    // rather than handed back to the system, which would have it faulted in again page by page.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return kel::forge::cli::runKelForgeCli(argc, argv, std::cout, std::cerr);
}
