// Plays a standard MIDI file through an engine library into a 16-bit stereo WAV file, the way
// Kel content drives the engine object (see SongPlayer.h).
// Usage: synth_playmidi LIBRARY SONG.mid OUT.wav [--pool-a] [--tail SECONDS]
//   LIBRARY  absolute path of an engine library (liborgel41.so, ...)
//   --pool-a the version 4.1 library plays every channel on pool A

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MidiSong.h"
#include "SongPlayer.h"
#include "base/DynamicLibrary.h"
#include "base/InputFile.h"
#include "synthentry/SynthEngineObject.h"
#include "synthtest/EngineWave.h"

namespace {

using namespace kel;
using synth::entry::SynthEngineObject;

// Standard MIDI files of songs rarely reach a megabyte.
constexpr std::uint64_t kMaxSongBytes = std::uint64_t{16} << 20;

constexpr char kUsage[] =
    "usage: synth_playmidi LIBRARY SONG.mid OUT.wav [--pool-a] [--tail SECONDS]\n"
    "  plays a standard MIDI file through an engine library into a 16-bit stereo WAV file\n"
    "  LIBRARY         path of an engine library (liborgel41.so, ...)\n"
    "  --pool-a        the version 4.1 library plays every channel on pool A\n"
    "  --tail SECONDS  time rendered after the song's end, 0 to 60 (3 by default)\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (argc < 4) return usage();
    bool poolA = false;
    double tail = 3.0;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pool-a") {
            poolA = true;
        } else if (arg == "--tail" && i + 1 < argc) {
            tail = std::clamp(std::atof(argv[++i]), 0.0, 60.0);
        } else {
            return usage();
        }
    }
    // The output is written in place: a folder, FIFO or device under its name, or the song
    // itself, is refused before anything runs.
    try {
        base::refuseSpecialOutput(argv[3]);
    } catch (const base::InputFileError& e) {
        std::fprintf(stderr, "synth_playmidi: %s\n", e.what());
        return 1;
    }
    struct stat songStatus {
    }, outStatus{};
    if (::stat(argv[2], &songStatus) == 0 && ::stat(argv[3], &outStatus) == 0 &&
        songStatus.st_dev == outStatus.st_dev && songStatus.st_ino == outStatus.st_ino) {
        std::fprintf(stderr, "synth_playmidi: '%s' is the input file; choose another output\n", argv[3]);
        return 1;
    }
    std::string error;
    const std::unique_ptr<base::DynamicLibrary> library =
        base::DynamicLibrary::load(std::filesystem::absolute(argv[1]), &error);
    if (!library) {
        std::fprintf(stderr, "synth_playmidi: %s\n", error.c_str());
        return 1;
    }
    auto* get = library->entry<SynthEngineObject*()>(kGetSynthEntryName);
    auto* release = library->entry<void(SynthEngineObject*)>(kFreeSynthEntryName);
    if (!get || !release) {
        std::fprintf(stderr, "synth_playmidi: %s has no engine entries\n", argv[1]);
        return 1;
    }

    std::vector<std::uint8_t> bytes;
    try {
        bytes = base::readInputFile(argv[2], kMaxSongBytes);
    } catch (const base::InputFileError& e) {
        std::fprintf(stderr, "synth_playmidi: %s\n", e.what());
        return 1;
    }
    synth::tools::MidiSong song;
    try {
        song = synth::tools::MidiSong::parse(bytes);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "synth_playmidi: %s: %s\n", argv[2], e.what());
        return 1;
    }

    SynthEngineObject* engine = get();
    if (!engine) {
        std::fprintf(stderr, "synth_playmidi: no engine object\n");
        return 1;
    }
    std::vector<std::int16_t> pcm;
    synth::tools::SongPlayer player(*engine,
                                    poolA ? synth::tools::KelBanks{4, 62} : synth::tools::KelBanks{});
    player.play(song, tail, [&pcm](std::span<const std::int32_t> block) {
        // The output holds about 21 bits.
        for (const std::int32_t v : block) pcm.push_back(synth::test::engineSample16(v, 5));
    });
    const auto rate = static_cast<std::uint32_t>(engine->getSamplingRate());
    release(engine);

    if (!synth::test::writeStereoWave(argv[3], pcm, rate)) {
        std::fprintf(stderr, "synth_playmidi: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
