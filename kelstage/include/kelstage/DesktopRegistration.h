#pragma once
// Makes kelstage the desktop's open command of Kel, ZEB and DWA documents: a desktop
// entry, a shared-mime-info package and an icon under the user's data folder, each
// rewritten only when it differs, then the desktop's caches are brought up to date.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/DesktopRegistration.h"

namespace kel::stage {

using kel::base::desktopExecArgument;
using kel::base::userDataFolder;

std::string desktopEntryText(const std::filesystem::path& program);
std::string mimePackageText();

// The files written, under dataFolder.
inline constexpr const char* kDesktopEntryPath = "applications/kelstage.desktop";
inline constexpr const char* kMimePackagePath = "mime/packages/kelstage.xml";
inline constexpr const char* kIconPath = "icons/hicolor/48x48/apps/kelstage.png";

// Writes the three files for program and runs update-mime-database and
// update-desktop-database where their sources changed. Any failure ends it silently;
// false then.
bool RegisterDocumentTypes(const std::filesystem::path& program, const std::filesystem::path& dataFolder,
                           std::span<const std::uint8_t> iconPng);

}  // namespace kel::stage
