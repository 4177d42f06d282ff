#pragma once
// The synthesizer engine libraries a workspace may name ("orgel22.dll"), the engine of each Kel
// format version, and the opening of an engine library by its name.

#include <filesystem>
#include <memory>
#include <string>

#include "base/DynamicLibrary.h"

namespace kel::forge {

inline constexpr const char* kDefaultEngineLibrary = "orgel22.dll";

// True for the names of the engine list only.
bool isKnownEngineLibrary(const std::string& name);
// The engine of a format version; nullptr for a version without one.
const char* findEngineLibrary(int major, int minor);

// The file of a listed engine: lib<name without ".dll">.so in the suite's library folder; empty
// for a name that is not on the list.
std::filesystem::path engineLibraryPath(const std::string& name);
// Loads engineLibraryPath(name); null for a name not on the list or a library that cannot be
// loaded.
std::unique_ptr<base::DynamicLibrary> openEngineLibrary(const std::string& name);

}  // namespace kel::forge
