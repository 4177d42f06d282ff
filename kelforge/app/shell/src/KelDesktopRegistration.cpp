/*
 * Builds a desktop entry, a MIME package and a PNG icon for the workspace type and hands all three
 * over to be registered below a data folder. The texts belong together by their names: both carry
 * kWorkspaceMimeType and both name the icon "kelforge", so a change in one must be made in the
 * other.
 */
#include "kelforgeshell/KelDesktopRegistration.h"

#include <QBuffer>
#include <QByteArray>
#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <span>

#include "base/DesktopRegistration.h"
#include "kelforgeshell/ShellIcons.h"

namespace kel::forge::shell {

namespace {

constexpr int kIconSize = 48;

}  // namespace

// The desktop puts the path of the opened file in place of %f, so the program gets one file as its
// argument.
std::string desktopEntryText(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kelforge\n"
           "Comment=Author Kel content from songs, waves, pictures and texts\n"
           "Exec=" +
           kel::base::desktopExecArgument(program.string()) +
           " %f\n"
           "Icon=kelforge\n"
           "Terminal=false\n"
           "Categories=AudioVideo;\n"
           "MimeType=" +
           kWorkspaceMimeType + ";\n";
}

// A workspace is known by its ending .kfp or by the bytes "kfpd" at its very start.
std::string mimePackageText() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type=")") +
           kWorkspaceMimeType + R"(">
    <comment>Kelforge Workspace</comment>
    <generic-icon name="kelforge"/>
    <magic priority="50">
      <match type="string" offset="0" value="kfpd"/>
    </magic>
    <glob pattern="*.kfp"/>
  </mime-type>
</mime-info>
)";
}

bool registerWorkspaceType(const std::filesystem::path& program, const std::filesystem::path& dataFolder) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // An icon that cannot be encoded ends the registration before anything is handed over.
    if (!applicationIcon().pixmap(kIconSize, kIconSize).save(&buffer, "PNG")) return false;
    const std::string entry = desktopEntryText(program);
    const std::string mime = mimePackageText();
    // The span only points into png, which must stay unchanged until the call below returns.
    const std::span<const std::uint8_t> icon(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                             static_cast<std::size_t>(png.size()));
    return kel::base::registerDesktopFiles(
        dataFolder, {kDesktopEntryPath, entry, kMimePackagePath, mime, kIconPath, icon});
}

}  // namespace kel::forge::shell
