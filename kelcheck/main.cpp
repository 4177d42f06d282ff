#include <iostream>

#include "KelCheckProgram.h"

int main(int argc, char** argv) {
    return runKelCheck(argc, argv, std::cout, std::cerr);
}
