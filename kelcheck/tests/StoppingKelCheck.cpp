// kelcheck that stops itself (SIGSTOP) each time a replacement file is complete,
// right before the file is checked and replaced, so that a test can change the
// file or signal the program at that point and then let it continue (SIGCONT).

#include <signal.h>

#include <iostream>
#include <string>

#include "FileWriteBack.h"
#include "KelCheckProgram.h"

int main(int argc, char** argv) {
    setBeforeReplaceHook([](const std::string&) { ::raise(SIGSTOP); });
    return runKelCheck(argc, argv, std::cout, std::cerr);
}
