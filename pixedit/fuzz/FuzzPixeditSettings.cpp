// Arbitrary bytes as a settings store's archive and as the user's settings file: the archive is
// loaded, then every value of the frame's settings and of the loaded store is read from the file
// with each type it may be expected as. Every failure must be a false result.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "pixeditmodel/FrameSettings.h"
#include "pixeditmodel/PixArchive.h"
#include "pixeditmodel/RegistrySerialize.h"

using namespace kel::pixedit;

namespace {

// Made once and removed at exit; kept without a destructor so that it outlives the exit handler.
const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path* const folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-pixedit-settings-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

// Each value with the types the frame reads (a REG_DWORD colour, 4- and 2-byte REG_BINARY
// switches and keys) and as text; a loaded archive may name many values, so at most limit.
void readEverything(const CRegistrySerialize& store, int limit) {
    for (int i = 0; i < store.GetKeyPathCount(); ++i) {
        const CSerializedKeyPath* keyPath = store.GetKeyPath(i);
        for (int j = 0; j < keyPath->GetValueCount() && limit > 0; ++j, --limit) {
            const CSerializedValue* value = keyPath->GetValue(j);
            std::array<std::uint8_t, 4> four{};
            std::array<std::uint8_t, 2> two{};
            std::string text;
            if (value->m_kind == kSettingDword) value->Read(four, REG_DWORD);
            if (value->m_kind == kSettingBinary4) value->Read(four, REG_BINARY);
            if (value->m_kind == kSettingBinary2) value->Read(two, REG_BINARY);
            if (value->m_kind < kSettingDword || value->m_kind > kSettingBinary2)
                store.access().ReadValue(keyPath->m_path, value->m_name, &text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One file, its time moved on by a second per input: the settings layer keeps the files it
    // has read in a cache that it refreshes when their size or time changes.
    static const std::filesystem::path file = scratchFolder() / "pixedit.conf";
    static std::filesystem::file_time_type stamp = std::filesystem::file_time_type::clock::now();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    stamp += std::chrono::seconds(1);
    std::error_code ignored;
    std::filesystem::last_write_time(file, stamp, ignored);

    CRegistrySerialize store(file.string());
    PixArchive archive(std::span<const std::uint8_t>(data, size));
    store.Serialize(archive);
    readEverything(store, 16);

    // The frame's table over the same file, as its window reads it at start-up.
    CRegistrySerialize frame(file.string());
    AddFrameSettingKeys(frame, kDefaultToolHotKeys);
    readEverything(frame, 64);
    return 0;
}
