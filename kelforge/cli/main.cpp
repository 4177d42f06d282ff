#include <iostream>

#include "kelforgecli/KelForgeCli.h"

int main(int argc, char** argv) {
    return kel::forge::cli::runKelForgeCli(argc, argv, std::cout, std::cerr);
}
