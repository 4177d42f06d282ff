#pragma once
// A workspace as text, one "name=value" line per stored field in stored order, for
// comparing files and for checking the file layout against an independent reader.

#include <string>

#include "kelforge/KelWorkspaceFile.h"

namespace kel::forge {

// Raw data and the bytes of a MIDI song are shown as their length and hex bytes.
std::string dumpWorkspace(const KelWorkspace& workspace);

}  // namespace kel::forge
