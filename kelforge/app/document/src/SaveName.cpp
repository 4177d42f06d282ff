/*
 * Builds the file names offered and used for saving, as plain string work that never touches the
 * disk. withWorkspaceExtension relies on lowerExtension, so an extension typed in capitals still
 * counts as the workspace's.
 */
#include "kelforgedoc/SaveName.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kel::forge::doc {

std::string proposeSaveName(const std::string& title, const std::string& extension) {
    // A title without these characters stays whole, since substr takes npos as up to the end;
    // "a/b" gives "a".
    return title.substr(0, title.find_first_of(" #%;/\\")) + extension;
}

std::string withWorkspaceExtension(const std::string& path) {
    // Only the file name's own dot counts: a dot in a folder name is no extension.
    const std::size_t nameStart = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart))
        return path + kWorkspaceExtension;
    if (lowerExtension(path) == kWorkspaceExtension) return path;
    return path.substr(0, dot) + kWorkspaceExtension;
}

std::string lowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace kel::forge::doc
