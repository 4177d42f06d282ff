/*
 * Passes the arguments and the standard streams to runKelForgeCli; its result is the exit status.
 */
#include <iostream>

#include "base/LargePages.h"
#include "kelforgecli/KelForgeCli.h"

int main(int argc, char** argv) {
    kel::base::keepFreedMemory();
    return kel::forge::cli::runKelForgeCli(argc, argv, std::cout, std::cerr);
}
