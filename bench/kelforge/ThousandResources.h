#pragma once
// The workspace of 1,000 placed resources the open benchmarks read: a song, 100 waves of a
// tenth of a second, 600 texts, 100 LED and 100 vibration controls and 99 loops, written by
// `kelforge-cli build --workspace` into a folder of the system's temporary folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/SharedBytes.h"
#include "kelforge/KelFieldIo.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforgecli/KelForgeCli.h"

namespace kel::forge::bench {

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A tenth of a second of 16-bit mono PCM at 8000 Hz.
inline Bytes shortWave() {
    const std::uint32_t samples = 800;
    Bytes out;
    const auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
    };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    text("RIFF");
    u32(36 + samples * 2);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    text("data");
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i % 20 < 10) ? 8000 : -8000));
    return out;
}

// Writes the workspace into the temporary folder's `folderName` and returns its path.
inline std::filesystem::path writeThousandResources(const std::string& folderName) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / folderName;
    fs::create_directories(folder);
    const Bytes song = {'M',  'T', 'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01, 0xE0,
                        'M',  'T', 'r',  'k',  0,    0,    0,    20,   0,    0xFF, 0x51, 0x03, 0x07, 0xA1,
                        0x20, 0,   0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0x00};
    writeBytes(folder / "song.mid", song);
    writeBytes(folder / "short.wav", shortWave());
    std::vector<std::string> args = {"kelforge-cli",
                                     "build",
                                     (folder / "big.jiv").string(),
                                     "--workspace",
                                     (folder / "big.kfp").string(),
                                     "midi",
                                     (folder / "song.mid").string()};
    const auto item = [&](std::vector<std::string> words) {
        args.insert(args.end(), words.begin(), words.end());
    };
    for (int i = 0; i < 100; ++i)
        item({"wave", (folder / "short.wav").string(), "at", std::to_string(i * 300), "channel", "0"});
    for (int i = 0; i < 600; ++i)
        item({"text", "t" + std::to_string(i), "at", std::to_string(i * 100), "length", "50"});
    for (int i = 0; i < 100; ++i) item({"led", "3", "at", std::to_string(i * 300), "length", "100"});
    for (int i = 0; i < 100; ++i) item({"vibrate", "3", "at", std::to_string(i * 300), "length", "100"});
    for (int i = 0; i < 99; ++i) item({"loop", "2", "at", std::to_string(i * 300 + 100), "length", "100"});
    std::vector<char*> argv;
    for (std::string& word : args) argv.push_back(word.data());
    std::ostringstream out;
    std::ostringstream err;
    if (cli::runKelForgeCli(static_cast<int>(argv.size()), argv.data(), out, err) != 0) {
        std::fprintf(stderr, "kelforge-cli build failed: %s\n", err.str().c_str());
        std::abort();
    }
    return folder / "big.kfp";
}

// The model's own read of a workspace, as a document's open begins it: the head, then the layout,
// handed to use while the file's bytes are still shared with it.
template <class Use>
void readModelLayout(const std::filesystem::path& path, KelMakerRegistry& registry, Use&& use) {
    const kel::base::SharedBytes file = kel::base::SharedBytes::readFile(path, std::uint64_t{1} << 32);
    const KelFieldIo::SharedReadScope scope(file);
    KelWorkspace head;
    BytePtr pos = nullptr;
    BytePtr end = nullptr;
    KelWorkspaceFile::readHead(file.span(), head, pos, end);
    KelLayout layout(head.settings, kWorkspaceVersion, registry);
    std::vector<std::uint32_t> added, placed;
    std::vector<KelTrackKey> used;
    layout.readWorkspace(pos, end, head.version, added, placed, used);
    use(layout);
}

}  // namespace kel::forge::bench
