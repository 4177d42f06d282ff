// A workspace written and read again gives back the layout that was saved: every entry's place,
// length and channel, and the same Kel file. Random layouts of every kind the command line
// builds (songs with tempo changes, waves on the four channels, texts, wipes, LEDs, vibrations
// and loops), placed one by one under the timing rules, and the cases that once moved.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MakerLayout.h"
#include "kelforge/KelWorkspaceFile.h"

namespace kel::forge::test {
namespace {

Bytes varLen(std::uint32_t value) {
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

void append(Bytes& out, std::uint32_t delta, const Bytes& event) {
    const Bytes d = varLen(delta);
    out.insert(out.end(), d.begin(), d.end());
    out.insert(out.end(), event.begin(), event.end());
}

Bytes tempo(std::uint32_t usPerBeat) {
    return {0xFF,
            0x51,
            0x03,
            static_cast<std::uint8_t>(usPerBeat >> 16),
            static_cast<std::uint8_t>(usPerBeat >> 8),
            static_cast<std::uint8_t>(usPerBeat)};
}

// A one-track song of a few notes at 96 ticks a beat, its tempo changing between them.
Bytes songOf(std::mt19937& random) {
    Bytes track;
    append(track, 0, tempo(300000 + random() % 700000));
    const int notes = 2 + static_cast<int>(random() % 6);
    for (int i = 0; i < notes; ++i) {
        if (random() % 3 == 0) append(track, 0, tempo(300000 + random() % 700000));
        const auto key = static_cast<std::uint8_t>(48 + random() % 24);
        append(track, static_cast<std::uint32_t>(random() % 96), {0x90, key, 100});
        append(track, 24 + static_cast<std::uint32_t>(random() % 96), {0x80, key, 0});
    }
    append(track, 0, {0xFF, 0x2F, 0x00});
    const auto n = static_cast<std::uint32_t>(track.size());
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

// A mono 8 kHz 16-bit WAV file of ms milliseconds of a tone.
Bytes waveOf(std::uint32_t ms) {
    const std::uint32_t samples = ms * 8;
    const std::uint32_t data = samples * 2;
    Bytes out;
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(data);
    for (std::uint32_t i = 0; i < samples; ++i)
        put16(static_cast<std::uint16_t>((i % 20 < 10) ? 6000 : -6000));
    return out;
}

// Inserts and places one item as kelforge-cli does; false when the rules found no place.
bool putItem(MakerLayout& m, int type, const Bytes& data, std::uint32_t at, std::int64_t length,
             int channel) {
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record.type = type;
    record.data = data;
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs out;
    m.layout->insertResources(record, ids, out);
    if (ids.size() != 1) return false;
    KelPlacementRecord place = LayoutFixture::at(ids[0], at, 0);
    place.length = length >= 0 ? static_cast<std::uint32_t>(length) : m.layout->findPoolEntry(ids[0]).length;
    if (channel >= 0) {
        place.flags |= KelPlacementRecord::kChannelSet;
        place.channel = channel;
    }
    KelLayoutOutputs placed;
    return m.layout->placeResource({place}, placed, KeepGroup::No, 0);
}

// The workspace file of a layout, as kelforge-cli and the document write it.
Bytes workspaceOf(MakerLayout& m) {
    KelWorkspace workspace;
    workspace.settings = m.settings;
    workspace.properties = m.layout->getFileProperties();
    m.layout->clearHistory();
    std::swap(workspace.pool, m.layout->getResourcePool());
    Bytes bytes = KelWorkspaceFile::write(workspace);
    std::swap(workspace.pool, m.layout->getResourcePool());
    return bytes;
}

// Every entry's place, length and channel in pool order (ids are renumbered when written).
std::string placesOf(const KelLayout& layout) {
    std::ostringstream out;
    for (const auto& [id, entry] : layout.getResourcePool())
        out << entry->type << " ch" << entry->channel << " " << entry->start << "-" << entry->end << " len "
            << entry->length << (entry->placed ? " placed" : "") << " \"" << entry->name << "\"\n";
    return out.str();
}

struct RoundTrip {
    std::string saved, read;
    Bytes built, exported;
};

// Writes the layout's workspace, reads it into a new layout answering every question Yes (as
// `kelforge-cli export` does) and generates both Kel files.
RoundTrip roundTrip(MakerLayout& m, const std::string& version) {
    RoundTrip r;
    r.saved = placesOf(*m.layout);
    m.layout->generateKelFile(r.built);
    const Bytes file = workspaceOf(m);
    MakerLayout again(version);
    again.reporter.answer = true;
    again.openWorkspace(file);
    r.read = placesOf(*again.layout);
    again.layout->generateKelFile(r.exported);
    return r;
}

TEST(WorkspaceRoundTrip, TwoWavesAtTenMsOnTwoChannelsStayTogether) {
    MakerLayout m("0300");
    const Bytes wave = waveOf(1500);
    ASSERT_TRUE(putItem(m, kWave, wave, 10, -1, 0));
    ASSERT_TRUE(putItem(m, kWave, wave, 10, -1, 1));
    const RoundTrip r = roundTrip(m, "0300");
    EXPECT_EQ(r.read, r.saved);
    EXPECT_EQ(r.exported, r.built);
    EXPECT_NE(r.read.find("2 ch1 10-1510"), std::string::npos) << r.read;
}

TEST(WorkspaceRoundTrip, WaveOneSongTickAfterALoopKeepsItsPlace) {
    // The song's ticks are about 5 ms; the first 10 ms tick of an empty tempo map would see the
    // wave start inside the loop's first tick and move the audio.
    MakerLayout m("0530");
    Bytes track;
    append(track, 0, tempo(500000));
    append(track, 0, {0x90, 60, 100});
    append(track, 96, {0x80, 60, 0});
    append(track, 0, {0xFF, 0x2F, 0x00});
    Bytes song{'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
               1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
    song.insert(song.end(), track.begin(), track.end());
    ASSERT_TRUE(putItem(m, kMidi, song, 0, -1, -1));
    ASSERT_TRUE(putItem(m, kLoops, word(15), 1536, 1777, -1));
    ASSERT_TRUE(putItem(m, kWave, waveOf(1500), 1540, -1, 2));
    const RoundTrip r = roundTrip(m, "0530");
    EXPECT_EQ(r.read, r.saved);
    EXPECT_EQ(r.exported, r.built);
}

TEST(WorkspaceRoundTrip, RandomLayoutsReopenAsSaved) {
    const std::vector<std::string> versions = {"0300", "0400", "0500", "0530"};
    std::vector<Bytes> waves;
    for (const std::uint32_t ms : {100u, 480u, 1500u}) waves.push_back(waveOf(ms));
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        std::mt19937 random(seed);
        const std::string version = versions[random() % versions.size()];
        MakerLayout m(version);
        const int items = 4 + static_cast<int>(random() % 40);
        for (int i = 0; i < items; ++i) {
            const std::uint32_t at = static_cast<std::uint32_t>(random() % 30000);
            const std::int64_t length = 20 + random() % 4000;
            switch (random() % 8) {
                case 7:
                    // A song re-places what stands before it in one batch.
                    if (random() % 3 == 0) putItem(m, kMidi, songOf(random), at, -1, -1);
                    break;
                case 0:
                    putItem(m, kWave, waves[random() % waves.size()], at, -1, static_cast<int>(random() % 4));
                    break;
                case 1: {
                    const std::string text = "t" + std::to_string(i);
                    putItem(m, kText, Bytes(text.begin(), text.end()), at, length, -1);
                    break;
                }
                case 2:
                    putItem(m, kWipe, word(1 + random() % 3), at, 0, -1);
                    break;
                case 3:
                    putItem(m, kLed, word(random() % 16), at, length, -1);
                    break;
                case 4:
                    putItem(m, kVibrate, word(random() % 8), at, length, -1);
                    break;
                default:
                    putItem(m, kLoops, word(random() % 16), at, 100 + length, -1);
                    break;
            }
        }
        const RoundTrip r = roundTrip(m, version);
        ASSERT_EQ(r.read, r.saved) << "seed " << seed << " version " << version;
        ASSERT_EQ(r.exported, r.built) << "seed " << seed << " version " << version;
    }
}

}  // namespace
}  // namespace kel::forge::test
