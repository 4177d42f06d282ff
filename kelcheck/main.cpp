/*
 * Runs the verifier on the standard streams; its -1 reaches a shell as 255.
 */
#include <iostream>

#include "kelcheck/KelCheckProgram.h"

int main(int argc, char** argv) {
    return kel::check::runKelCheck(argc, argv, std::cout, std::cerr);
}
