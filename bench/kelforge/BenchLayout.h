/*
 * Builds a ready-made KelLayout for benchmarks from a song read off disk and, if asked, a
 * synthetic wave for each minute. The BenchLayout constructor sets the file properties first, then
 * sends the song and the waves through place, which puts the data into the resource pool and sets
 * it on the timeline. The outcome is left in placed, which callers should check before they
 * measure anything.
 */
#pragma once
// The benchmark layouts of the import and generation benchmarks: a song from make_smf.py
// (KEL_BENCH_SMF_DIR/song-<minutes>.mid, 10,000 events a minute) placed at 0, and on request
// one 16 kHz ADPCM wave a minute beside it.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kelforge/KelLayout.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::bench {

// Falls back to the current directory when the variable is not set. A file that can't be opened
// gives empty Bytes, not an error.
inline Bytes songOf(std::int64_t minutes) {
    const char* dir = std::getenv("KEL_BENCH_SMF_DIR");
    const auto path = std::filesystem::path(dir ? dir : ".") / ("song-" + std::to_string(minutes) + ".mid");
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

enum class WithWaves { No, Yes };

struct BenchLayout {
    static constexpr std::uint32_t kWaveRate = 16000;
    static constexpr std::uint32_t kWaveMs = 5000;

    BenchLayout(const Bytes& song, std::int64_t minutes, WithWaves waves) {
        layout = std::make_unique<KelLayout>(settings, kWorkspaceVersion, registry);
        KelFileProperties properties = layout->getFileProperties();
        properties.version = "0530";
        if (waves == WithWaves::Yes) {
            properties.waveFormat = 1;  // IMA ADPCM
            settings.setAudioRate(kWaveRate);
        }
        layout->setFileProperties(properties);
        placed = place(song, 0);
        if (waves == WithWaves::No) return;
        const Bytes wave = waveBytes();
        // Waves start at 30 s, 90 s, 150 s and so on; at 5 s each they never overlap. The first
        // failure stops the loop and leaves placed false.
        for (std::int64_t minute = 0; placed && minute < minutes; ++minute)
            placed = place(wave, static_cast<std::uint32_t>(minute * 60000 + 30000));
    }

    // A 5 s tone sweep as a 16-bit mono WAV file.
    static Bytes waveBytes() {
        // 16000 * 5000 / 1000 = 80,000 samples.
        std::vector<std::int16_t> samples(kWaveRate * kWaveMs / 1000);
        double phase = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Summing the phase step by step keeps the wave continuous while the pitch climbs from
            // 200 Hz towards 2200 Hz; halfway it is 1200 Hz.
            phase += 2 * M_PI *
                     (200.0 + 2000.0 * static_cast<double>(i) / static_cast<double>(samples.size())) /
                     kWaveRate;
            samples[i] = static_cast<std::int16_t>(12000 * std::sin(phase));
        }
        const auto file = kel::testsupport::pcmWave(samples, kWaveRate);
        Bytes bytes = kel::testsupport::waveHeader(file, file.data.size());
        bytes.insert(bytes.end(), file.data.begin(), file.data.end());
        return bytes;
    }

    // Works in two steps: the data goes into the pool and yields an id, then a second record
    // places that id at start with the length the pool entry reports. If no id comes back,
    // ids.at(0) throws std::out_of_range.
    bool place(const Bytes& data, std::uint32_t start) {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        record.data = data;
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout->insertResources(record, ids, out);
        KelPlacementRecord at;
        at.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        at.id = ids.at(0);
        at.start = start;
        at.length = layout->findPoolEntry(at.id).length;
        return layout->placeResource({at}, out, KeepGroup::No, 0);
    }

    // settings and registry are declared before layout, which is built from them, so they are
    // destroyed after it.
    KelWorkspaceSettings settings;
    KelMakerRegistry registry{registerResourceMakers};
    std::unique_ptr<KelLayout> layout;
    bool placed = false;
};

}  // namespace kel::forge::bench
