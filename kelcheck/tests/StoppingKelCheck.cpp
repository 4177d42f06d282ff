// kelcheck that stops itself (SIGSTOP) each time a replacement file is complete,
// right before the file is checked and replaced, so that a test can change the
// file or signal the program at that point and then let it continue (SIGCONT).

#include <signal.h>

#include <iostream>
#include <string>

#include "FileWriteBack.h"
#include "kelcheck/KelCheckProgram.h"

using namespace kel::model;

int main(int argc, char** argv) {
    kel::check::setBeforeReplaceHook([](const std::string&) { ::raise(SIGSTOP); });
    return kel::check::runKelCheck(argc, argv, std::cout, std::cerr);
}
