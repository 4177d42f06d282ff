#pragma once
// Registering a program's document types with the desktop, in the user's data folder: a
// desktop entry, a shared-mime-info package and an icon, each rewritten only when it
// differs, then the desktop's caches brought up to date where their sources changed.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kel::base {

// $XDG_DATA_HOME when it holds an absolute path, else ~/.local/share; empty when
// neither can be found.
std::filesystem::path userDataFolder();

// One argument of a desktop entry's Exec key, as the Desktop Entry Specification
// wants it written in the file: "%" doubled; quoted (with '"', '`', '$' and '\'
// escaped) when it holds a reserved character; then the string type's escapes.
std::string desktopExecArgument(const std::string& argument);

// The files of one program, by their paths below the data folder.
struct DesktopFiles {
    const char* entryPath;  // applications/<program>.desktop
    std::string_view entry;
    const char* mimePackagePath;  // mime/packages/<program>.xml
    std::string_view mimePackage;
    const char* iconPath;  // icons/hicolor/<size>/apps/<program>.png
    std::span<const std::uint8_t> icon;
};

// Writes the files into dataFolder where they differ and runs update-mime-database and
// update-desktop-database (found on PATH) where their sources changed or their caches are
// missing. Any failure ends it silently; false then.
bool registerDesktopFiles(const std::filesystem::path& dataFolder, const DesktopFiles& files);

}  // namespace kel::base
