#pragma once
// Turns the file arguments of the command line into the files to verify.

#include <string>
#include <vector>

#include "CheckLog.h"

// An argument that names an existing file is taken as it is; any other is
// expanded as a file-name pattern (glob(3), no shell). Folders are skipped and
// patterns without match are reported, both with a warning on standard error.
std::vector<std::string> expandFileArguments(const std::vector<std::string>& arguments, CheckLog& log);
