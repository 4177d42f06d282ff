// Converting a workspace of 32 kHz ADPCM waves to Kel 3.1, for convert-compare.sh to time
// against sox.
//   kelforge_convert_version make DIR COUNT SECONDS   writes COUNT 32 kHz ADPCM WAV files
//       (wave-NN.wav) made by the audio maker from a sweep with noise
//   kelforge_convert_version convert OUTDIR IN.wav...   puts the ADPCM blocks of every file into
//       a 5.30 workspace as wave resources, sets version 4.1 (16 kHz), and writes each
//       converted resource as an ADPCM WAV file into OUTDIR

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kelforge/KelDataAudio.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceInfo.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "testsupport/WaveFile.h"

namespace {

using namespace kel::forge;

// Command-line tool with two modes that both work on a document from workspace(), set to version
// 0530 and 32 kHz ADPCM. make synthesises sweeps, lets the document encode them and saves the
// encoded blocks as WAV files. convert takes such files, puts their blocks into the resource pool
// without encoding them again, changes the format version and saves what the pool then holds. main
// picks the mode and turns exceptions into a message and exit status 1.
class QuietUi : public doc::QuietDocumentUi {
public:
    QuietUi() : QuietDocumentUi(doc::MessageResult::Yes, "kelforge_convert_version") {}
};

// A file that can't be opened reads as empty, just like one with no content.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, so the file is closed on return.
// An existing file is replaced.
void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A workspace at 5.30 with 32 kHz ADPCM, its profile out of the way.
std::unique_ptr<doc::KelMixerDoc> workspace(QuietUi& ui, KelMakerRegistry& registry) {
    // The document is given ui and registry by reference, so callers declare both before it and
    // they are destroyed after it.
    auto document = std::make_unique<doc::KelMixerDoc>(ui, doc::SettingsProfile("/dev/null"), registry);
    KelFileProperties properties = document->layout().getFileProperties();
    properties.version = "0530";
    properties.waveFormat = 1;
    document->layout().setFileProperties(properties);
    document->settings().setAudioRate(32000);
    return document;
}

int make(const std::filesystem::path& dir, int count, int seconds) {
    QuietUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    auto document = workspace(ui, registry);
    // The fixed seed gives the same files on each run. The generator lives outside the loop, so
    // each file gets different noise.
    std::mt19937 noise(98);
    std::normal_distribution<double> hiss(0, 600);
    for (int n = 0; n < count; ++n) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds) * 32000);
        double phase = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(samples.size());
            // File n sweeps from 100 + 50n Hz up to nearly 6100 + 50n Hz, so file 2 runs from 200
            // to about 6200 Hz.
            phase += 2 * M_PI * (100 + 6000 * t + 50 * n) / 32000;
            // The peak of 9000 plus noise with a deviation of 600 stays far inside the 16-bit
            // range.
            samples[i] = static_cast<std::int16_t>(std::lround(9000 * std::sin(phase) + hiss(noise)));
        }
        const auto wave = kel::testsupport::pcmWave(samples, 32000);
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        record.data = kel::testsupport::waveHeader(wave, wave.data.size());
        record.data.insert(record.data.end(), wave.data.begin(), wave.data.end());
        std::vector<std::uint32_t> ids;
        document->addResources(record, ids);
        // One WAV file must become exactly one resource. Files written before a failure stay in
        // the directory.
        if (ids.size() != 1) return 1;
        // The pool entry holds the encoded form. If its data were of another type, the reference
        // cast would throw std::bad_cast, which main catches.
        const auto& audio = dynamic_cast<const KelDataAudio&>(*document->layout().findPoolEntry(ids[0]).data);
        Bytes file;
        KelDataAudio::makeAdpcmWavFile(file, audio.encoded, audio.rate, audio.blockAlign);
        char name[32];
        std::snprintf(name, sizeof name, "wave-%02d.wav", n);
        writeFile(dir / name, file);
    }
    return 0;
}

int convert(const std::filesystem::path& outDir, int count, char** inputs) {
    QuietUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    auto document = workspace(ui, registry);
    std::vector<std::uint32_t> ids;
    for (int n = 0; n < count; ++n) {
        const Bytes file = readFile(inputs[n]);
        const auto wave = kel::testsupport::parseWave(file);
        // The blocks are copied unchanged into an ADPCM resource below, so PCM input can't be
        // taken. One bad input ends the run before any output is written, as writing starts only
        // after all files are loaded.
        if (!wave || wave->format.formatTag != kel::testsupport::kWaveFormatImaAdpcm) {
            std::fprintf(stderr, "kelforge_convert_version: %s is no IMA ADPCM WAV file\n", inputs[n]);
            return 1;
        }
        auto audio = std::make_unique<KelDataAudio>();
        audio->format = KelDataAudio::kFormatAdpcm;
        audio->rate = static_cast<std::int32_t>(wave->format.sampleRate);
        audio->blockAlign = wave->format.blockAlign;
        audio->encoded.assign(wave->data.begin(), wave->data.end());
        auto entry = std::make_unique<KelResourceInfo>();
        entry->type = static_cast<std::int32_t>(KelLayoutType::Wave);
        entry->channel = 0;
        entry->name = std::filesystem::path(inputs[n]).stem().string();
        // Length and lead are worked out from audio, so both must be read before it is moved into
        // the entry.
        entry->length = static_cast<std::uint32_t>(audio->getDurationMs());
        entry->lead = static_cast<std::uint32_t>(audio->getDecodeTimeMs());
        entry->data = std::move(audio);
        entry->id = registry.nextResourceId();
        // Keeps the ids in input order, since entry is handed over to the pool on the next line.
        ids.push_back(entry->id);
        document->layout().getResourcePool().emplace(entry->id, std::move(entry));
    }
    // The step that converts the pooled waves; the loop after it looks each entry up again by id
    // and takes the rate and block size from there, so the headers match the converted data.
    if (!document->setFormatVersion(4, 1)) return 1;
    for (const std::uint32_t id : ids) {
        const KelResourceInfo& entry = document->layout().findPoolEntry(id);
        const auto& audio = dynamic_cast<const KelDataAudio&>(*entry.data);
        Bytes file;
        KelDataAudio::makeAdpcmWavFile(file, audio.encoded, audio.rate, audio.blockAlign);
        // Named after the input's stem, so inputs from different directories need different stems,
        // or the later one overwrites the earlier.
        writeFile(outDir / (entry.name + ".wav"), file);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        // argc counts the program name, so make takes exactly three values after the mode. A count
        // that is not a number makes std::stoi throw, which ends in status 1.
        if (mode == "make" && argc == 5) return make(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
        // The inputs start at argv[3]: with OUTDIR and two files argc is 5, and 5 - 3 = 2.
        if (mode == "convert" && argc >= 4) return convert(argv[2], argc - 3, argv + 3);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelforge_convert_version: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: kelforge_convert_version make DIR COUNT SECONDS\n"
                 "       kelforge_convert_version convert OUTDIR IN.wav...\n");
    // Status 2 marks a wrong command line, apart from status 1 for work that failed.
    return 2;
}
