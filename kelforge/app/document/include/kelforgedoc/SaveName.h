#pragma once
// The names a workspace is saved under.

#include <string>

namespace kel::forge::doc {

inline constexpr const char* kWorkspaceExtension = ".kfp";

// The proposal for a document without a file: the title up to its first blank, '#', '%',
// ';', '/' or backslash, then the extension.
std::string proposeSaveName(const std::string& title, const std::string& extension = kWorkspaceExtension);
// The chosen name with ".kfp" as its extension: another extension of the file name is
// replaced, a file name without one gets it appended.
std::string withWorkspaceExtension(const std::string& path);
// The file name's extension in lower case, with its dot (".jiv"); empty without one.
std::string lowerExtension(const std::string& path);

}  // namespace kel::forge::doc
