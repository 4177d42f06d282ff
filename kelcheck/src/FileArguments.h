#pragma once
// Turns the file arguments of the command line into the files to verify.

#include <string>
#include <vector>

#include "CheckLog.h"

namespace kel::check {

// An argument that names an existing file is taken as it is; any other is
// expanded as a file-name pattern (glob(3), no shell). Folders and other files
// that are not regular files (devices, FIFOs, sockets) are skipped and patterns
// without match are reported, both with a warning on standard error. A name that
// cannot be looked at (no search permission on a folder, a name too long) is
// kept, so that its error is reported when its turn comes.
std::vector<std::string> expandFileArguments(const std::vector<std::string>& arguments, CheckLog& log);

std::string notRegularFileWarning(const std::string& path);

}  // namespace kel::check
