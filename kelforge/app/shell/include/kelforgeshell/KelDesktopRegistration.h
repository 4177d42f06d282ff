#pragma once
// Makes the workspace type known to the desktop: kelforge's desktop entry, the
// "application/x-kelforge-workspace" type (".kfp", or a file that starts with "kfpd") and the
// program's icon, in the user's data folder. No default application is written: an
// association the person chose stays, and ".jiv" stays kelstage's type.

#include <filesystem>
#include <string>

namespace kel::forge::shell {

inline constexpr const char* kWorkspaceMimeType = "application/x-kelforge-workspace";
inline constexpr const char* kDesktopEntryPath = "applications/kelforge.desktop";
inline constexpr const char* kMimePackagePath = "mime/packages/kelforge.xml";
inline constexpr const char* kIconPath = "icons/hicolor/48x48/apps/kelforge.png";

std::string desktopEntryText(const std::filesystem::path& program);
std::string mimePackageText();
// The files for program in dataFolder and the caches; false, silently, on any failure.
bool registerWorkspaceType(const std::filesystem::path& program, const std::filesystem::path& dataFolder);

}  // namespace kel::forge::shell
