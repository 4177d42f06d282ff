#pragma once
// The verifier's command line: options, file patterns, then every file in
// turn. Returns the exit code: 0, or -1 after an option error, a file error or
// a refused conversion.

#include <ostream>

namespace kel::check {

int runKelCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

void printUsage(std::ostream& err);

}  // namespace kel::check
