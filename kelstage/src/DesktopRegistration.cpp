/*
 * Builds the two texts that tell a freedesktop.org desktop which documents the player opens, and
 * passes them with an icon to the base library to be registered under a data folder. The desktop
 * entry lists MIME types and the MIME package says how a file is recognised as one of them, so the
 * type names in both texts must stay the same.
 */
#include "kelstage/DesktopRegistration.h"

#include "base/DesktopRegistration.h"

namespace kel::stage {

namespace fs = std::filesystem;

// The desktop replaces %f with the path of one opened file, so each start gets "-f", that path and
// "-play".
std::string desktopEntryText(const fs::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kelstage\n"
           "Comment=Play KEL, ZEB and DWA documents\n"
           "Exec=" +
           desktopExecArgument(program.string()) +
           " -f %f -play\n"
           "Icon=kelstage\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=application/x-kel;application/x-kel-zeb;audio/x-dwa;\n";
}

// The nested match makes DWA need both "RIFF" at byte 0 and "DWAV" at byte 8.
std::string mimePackageText() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-kel">
    <comment>KEL Document</comment>
    <generic-icon name="kelstage"/>
    <magic priority="50">
      <match type="string" offset="0" value="ludo"/>
    </magic>
    <glob pattern="*.jiv"/>
  </mime-type>
  <mime-type type="application/x-kel-zeb">
    <comment>ZEB Document</comment>
    <sub-class-of type="application/x-kel"/>
    <generic-icon name="kelstage"/>
    <glob pattern="*.zeb"/>
  </mime-type>
  <mime-type type="audio/x-dwa">
    <comment>DWA Document</comment>
    <generic-icon name="kelstage"/>
    <magic priority="50">
      <match type="string" offset="0" value="RIFF">
        <match type="string" offset="8" value="DWAV"/>
      </match>
    </magic>
    <glob pattern="*.dwa"/>
  </mime-type>
</mime-info>
)";
}

bool RegisterDocumentTypes(const fs::path& program, const fs::path& dataFolder,
                           std::span<const std::uint8_t> iconPng) {
    const std::string entry = desktopEntryText(program);
    const std::string mime = mimePackageText();
    return kel::base::registerDesktopFiles(
        dataFolder, {kDesktopEntryPath, entry, kMimePackagePath, mime, kIconPath, iconPng});
}

}  // namespace kel::stage
