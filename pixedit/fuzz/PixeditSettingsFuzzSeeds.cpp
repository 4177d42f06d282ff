// Writes the seeds of fuzz_pixedit_settings into the folder given as the only argument: the
// archive of the frame's settings store, and the settings file the store writes with the frame's
// defaults (keys, colours, a text value and a value of another type).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pixeditmodel/FrameSettings.h"
#include "pixeditmodel/PixArchive.h"
#include "pixeditmodel/RegistrySerialize.h"
#include "testsupport/SeedFiles.h"

using namespace kel::pixedit;

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    const std::filesystem::path file = *folder / "settings.conf.tmp";
    std::filesystem::remove(file);
    CRegistrySerialize store(file.string());
    AddFrameSettingKeys(store, kDefaultToolHotKeys);
    PixArchive archive;
    store.Serialize(archive);
    bool written = kel::testsupport::writeSeed(*folder, "archive", archive.bytes());

    FrameSettings settings;
    ToolHotKeyTable hotKeys = kDefaultToolHotKeys;
    SerializeSettings(store, settings, hotKeys, SettingsDirection::Load);
    const std::uint8_t text[] = "a, b = c";
    store.access().WriteValue("HKCU\\Software\\Belvaro\\pixedit\\View", "Text", text, REG_SZ, true);
    const std::uint8_t other[] = {1, 2, 3};
    store.access().WriteValue("HKCU\\Software\\Belvaro\\pixedit\\View", "Other", other, 7, true);
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    written &= !bytes.empty() && kel::testsupport::writeSeed(*folder, "settings", bytes);
    std::filesystem::remove(file);
    return written ? 0 : 1;
}
