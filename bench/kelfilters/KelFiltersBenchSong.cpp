// The dense minute of bench/synth as a version 5.30 Kel song, for compare.sh.
//
//   kelfilters_bench_song song SONG.jiv SONG.csv
//       writes the Kel song and the same notes and controllers as midicsv text (for csvmidi)
//   kelfilters_bench_song feed OUT.wav
//       plays the song's events straight into the tonalis44 server, with the synth filter's
//       timing (10 ms ticks, events at their tick, note-offs after the gate), rendering frames
//       until the last note-off is out and a frame is silent, into a WAV file as the graph's
//       renderer does; prints the seconds rendered
//
// Kel notes reach from MIDI key 45 to 107 without an octave shift, so lower keys are raised by
// octaves in all three renders. Bank selects are left out (every server plays its default
// banks), as are the modulation wheel, the sustain pedal and all-notes-off, which Kel songs do
// not carry; the MIDI file keeps the final all-notes-off, since it has no gates to end the last
// notes. Velocities, volumes and pans are halved to the Kel range for the Kel song and the
// server; the MIDI file keeps the full values.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DenseSong.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "kelmodel/KelBytes.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventFinePitchBend.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderString.h"
#include "synthcom/KelSynthInterfaces.h"
#include "testsupport/WaveFile.h"

namespace {

using kel::synth::bench::SongEvent;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFramesPerTick = kRate / 100;  // 10 ms ticks
constexpr std::uint32_t kSamplesPerFrame = 440;        // the tonalis44 frame
constexpr int kKeyOffset = 45;                         // MIDI key of Kel key 0
constexpr int kLastKey = kKeyOffset + 62;

// One event as the synth filter hands it to the server.
struct Record {
    enum Kind { Note, Program, Volume, Pan, FineBend } kind;
    std::uint32_t tick;
    int channel;  // MIDI channel 0-15
    int a = 0;    // key, program, volume, pan or bend
    int gate = 0;
    int velocity = 0;
};

int foldKey(int key) {
    while (key < kKeyOffset) key += 12;
    while (key > kLastKey) key -= 12;
    return key;
}

// The dense song with keys folded into the Kel range and the events Kel cannot carry left out.
std::vector<SongEvent> playableSong() {
    std::vector<SongEvent> out;
    for (SongEvent e : kel::synth::bench::denseSong()) {
        const int kind = e.status & 0xF0;
        if (kind == 0x80 || kind == 0x90) e.data1 = static_cast<std::uint8_t>(foldKey(e.data1));
        // All-notes-off at the end stays for the peer, which has no gates to end the last notes.
        const bool keep = kind == 0x80 || kind == 0x90 || kind == 0xC0 || kind == 0xE0 ||
                          (kind == 0xB0 && (e.data1 == 7 || e.data1 == 10 || e.data1 == 123));
        if (keep) out.push_back(e);
    }
    return out;
}

std::vector<Record> records(const std::vector<SongEvent>& song) {
    std::vector<Record> out;
    const auto end = static_cast<std::uint32_t>(kel::synth::bench::kSongSeconds * kRate);
    for (std::size_t i = 0; i < song.size(); ++i) {
        const SongEvent& e = song[i];
        const int channel = e.status & 0x0F;
        const std::uint32_t tick = e.frame / kFramesPerTick;
        switch (e.status & 0xF0) {
            case 0x90: {
                std::uint32_t off = end;
                for (std::size_t j = i + 1; j < song.size(); ++j)
                    if (song[j].status == (0x80 | channel) && song[j].data1 == e.data1) {
                        off = song[j].frame;
                        break;
                    }
                const auto gate = std::clamp<std::uint32_t>((off - e.frame) / kFramesPerTick, 1, 255);
                out.push_back({Record::Note, tick, channel, e.data1, static_cast<int>(gate), e.data2 >> 1});
                break;
            }
            case 0xC0:
                out.push_back({Record::Program, tick, channel, e.data1 & 63});
                break;
            case 0xE0:
                out.push_back({Record::FineBend, tick, channel, (e.data1 | e.data2 << 7) >> 1});
                break;
            case 0xB0:
                if (e.data1 != 7 && e.data1 != 10) break;
                out.push_back({e.data1 == 7 ? Record::Volume : Record::Pan, tick, channel, e.data2 >> 1});
                break;
            default:
                break;
        }
    }
    // The parser hands on the events of one tick track by track (channels 0-3 first), each
    // track in its own order; the server hears them in that order, which decides among
    // others which voice a note takes.
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.channel / 4 < b.channel / 4;
    });
    return out;
}

// Channel c plays on track c / 4 as its Kel channel c % 4.
kel::model::KelBytes kelSong(const std::vector<Record>& song) {
    kel::model::KelFile file;
    file.contentClass = 2;
    file.context.versionMajor = 5;
    file.context.versionMinor = 30;
    file.context.noteForm = true;  // four-byte notes, with velocity
    const std::string version = "0530";
    file.subchunks.push_back(std::make_unique<kel::model::KelHeaderString>(
        kel::model::KelHeaderSubchunk::kTypeVersion, kel::model::KelBytes(version.begin(), version.end())));
    file.tracks.resize(4);
    for (const Record& r : song) {
        std::unique_ptr<kel::model::KelEvent> event;
        const int channel = r.channel % 4;
        if (r.kind == Record::Note) {
            auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
            note->setChannel(channel);
            note->setKey(r.a - kKeyOffset);
            note->setGate(r.gate);
            note->setVelocity(r.velocity);
            event = std::move(note);
        } else if (r.kind == Record::FineBend) {
            auto bend = std::make_unique<kel::model::KelEventFinePitchBend>();
            bend->setChannel(channel);
            bend->setBend(r.a);
            event = std::move(bend);
        } else {
            auto change = std::make_unique<kel::model::KelEventChannelChange>();
            change->setChannelChangeType(r.kind == Record::Program ? 1 : r.kind == Record::Volume ? 3 : 4);
            change->setChannel(channel);
            change->setValue(r.a);
            event = std::move(change);
        }
        event->setTime(r.tick * 10);  // in ms; the file holds 10 ms ticks
        file.tracks[static_cast<std::size_t>(r.channel / 4)].push_back(std::move(event));
    }
    kel::model::KelFile::requantizeDeltaTimes(file.tracks);
    kel::model::KelBytes out;
    file.getData(out, kel::model::KelFile::Prepare::Yes);
    return out;
}

int writeSong(const char* kelPath, const char* csvPath) {
    const auto song = playableSong();
    const auto bytes = kelSong(records(song));
    std::ofstream(kelPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(csvPath) << kel::synth::bench::songAsMidiCsv(song);
    return 0;
}

// 16-bit stereo WAV header for `dataBytes` bytes of samples.
void writeWaveHeader(std::ofstream& file, std::uint32_t dataBytes) {
    kel::testsupport::WaveFormat format;
    format.channels = 2;
    format.sampleRate = kRate;
    format.blockAlign = 4;
    const std::vector<std::uint8_t> header = kel::testsupport::waveHeader(format, dataBytes);
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
}

// The server driven as the synth filter drives it, without a graph.
int feed(const char* wavPath) {
    using namespace kel::synth::com;
    using kel::com::ComPtr;
    const auto song = records(playableSong());
    ComPtr<IKELSynth> synth;
    if (kel::com::CoCreateInstance(kClsidOrgel44, nullptr, kel::com::CLSCTX_INPROC_SERVER, IKELSynth::kIid,
                                   synth.putVoid()) != kel::base::S_OK) {
        std::fprintf(stderr, "kelfilters_bench_song: tonalis44 is not registered (set KEL_REGISTRY)\n");
        return 1;
    }
    auto events = synth.query<IKELSynthMIDIEvents>();
    if (!events) return 1;
    synth->reset();
    for (UCHAR channel = 0; channel < 16; ++channel) events->doChangeBank(channel, 0);

    using Key = std::pair<int, int>;
    std::multimap<std::int64_t, Key> offs;
    std::map<Key, std::int64_t> sounding;
    std::size_t next = 0;
    std::int64_t tick = 0;  // the next tick to process
    std::int64_t lastOff = -1;
    std::vector<LONG> pcm(2 * kSamplesPerFrame);
    std::vector<std::int16_t> out(pcm.size());
    std::uint64_t frames = 0;
    std::int64_t quietAfterEnd = -1;
    std::ofstream wav(wavPath, std::ios::binary);
    writeWaveHeader(wav, 0);
    for (;; ++frames) {
        // Ticks of 10 ms (10^5 units of 100 ns) that start before this frame ends; the frame
        // ends at its sample count in 100 ns units, rounded.
        const auto frameStop =
            static_cast<std::int64_t>(((frames + 1) * kSamplesPerFrame * 10'000'000 + kRate / 2) / kRate);
        for (; tick * 100000 < frameStop; ++tick) {
            while (!offs.empty() && offs.begin()->first <= tick) {
                const Key note = offs.begin()->second;
                offs.erase(offs.begin());
                sounding.erase(note);
                events->doNoteOff(static_cast<UCHAR>(note.first), static_cast<UCHAR>(note.second));
                lastOff = tick;
            }
            for (; next < song.size() && song[next].tick <= tick; ++next) {
                const Record& r = song[next];
                const auto channel = static_cast<UCHAR>(r.channel);
                switch (r.kind) {
                    case Record::Note: {
                        const Key note{r.channel, r.a};
                        const std::int64_t end = tick + r.gate;
                        auto it = sounding.find(note);
                        if (it == sounding.end()) {
                            sounding.emplace(note, end);
                            offs.emplace(end, note);
                            events->doNoteOn(channel, static_cast<UCHAR>(r.a),
                                             static_cast<UCHAR>(r.velocity));
                        } else {
                            auto [first, last] = offs.equal_range(it->second);
                            for (auto entry = first; entry != last; ++entry)
                                if (entry->second == note) {
                                    offs.erase(entry);
                                    break;
                                }
                            it->second = end;
                            offs.emplace(end, note);
                        }
                        break;
                    }
                    case Record::Program:
                        events->doProgramChange(channel, static_cast<UCHAR>(r.a));
                        break;
                    case Record::Volume:
                        events->doChangeVolume(channel, static_cast<UCHAR>(r.a));
                        break;
                    case Record::Pan:
                        events->doChangePanpot(channel, static_cast<UCHAR>(r.a));
                        break;
                    case Record::FineBend:
                        events->doPitchBend2(channel, static_cast<UCHAR>(r.a >> 6),
                                             static_cast<UCHAR>((r.a & 0x3F) * 2));
                        break;
                }
            }
        }
        std::fill(pcm.begin(), pcm.end(), 0);
        synth->synthesize(pcm.data(), kSamplesPerFrame);
        bool silent = true;
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            const auto v = static_cast<std::int16_t>(std::clamp<LONG>(pcm[i] >> 5, -32768, 32767));
            out[i] = v;
            silent = silent && v == 0;
        }
        wav.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * 2));
        if (next == song.size() && offs.empty()) {
            if (quietAfterEnd < 0) quietAfterEnd = static_cast<std::int64_t>(frames);
            if (silent || frames - static_cast<std::uint64_t>(quietAfterEnd) >= 3 * kRate / kSamplesPerFrame)
                break;
        }
    }
    (void)lastOff;
    wav.seekp(0);
    writeWaveHeader(wav, static_cast<std::uint32_t>((frames + 1) * kSamplesPerFrame * 4));
    std::printf("%.3f\n", double(frames + 1) * kSamplesPerFrame / kRate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "song" && argc == 4) return writeSong(argv[2], argv[3]);
    if (command == "feed" && argc == 3) return feed(argv[2]);
    std::fprintf(stderr,
                 "usage: kelfilters_bench_song song SONG.jiv SONG.csv\n"
                 "       kelfilters_bench_song feed OUT.wav\n");
    return 2;
}
