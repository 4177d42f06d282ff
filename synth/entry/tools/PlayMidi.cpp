// Plays a standard MIDI file through an engine library into a 16-bit stereo WAV file, the way
// Kel content drives the engine object (see SongPlayer.h).
// Usage: synth_playmidi LIBRARY SONG.mid OUT.wav [--pool-a] [--tail SECONDS]
//   LIBRARY  absolute path of an engine library (liborgel41.so, ...)
//   --pool-a the version 4.1 library plays every channel on pool A

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MidiSong.h"
#include "SongPlayer.h"
#include "SynthEngineObject.h"
#include "base/DynamicLibrary.h"

namespace {

using namespace kel;
using synth::SynthEngineObject;

int usage() {
    std::fprintf(stderr, "usage: synth_playmidi LIBRARY SONG.mid OUT.wav [--pool-a] [--tail SECONDS]\n");
    return 2;
}

void put(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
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

    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        std::fprintf(stderr, "synth_playmidi: cannot read %s\n", argv[2]);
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
        for (const std::int32_t v : block)
            pcm.push_back(static_cast<std::int16_t>(std::clamp(v >> 5, -32768, 32767)));
    });
    const auto rate = static_cast<std::uint32_t>(engine->getSamplingRate());
    release(engine);

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    const auto dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    put(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 2, 2);
    put(out, rate, 4);
    put(out, rate * 4, 4);
    put(out, 4, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, dataBytes, 4);
    for (const std::int16_t v : pcm) put(out, static_cast<std::uint16_t>(v), 2);
    if (!out) {
        std::fprintf(stderr, "synth_playmidi: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
