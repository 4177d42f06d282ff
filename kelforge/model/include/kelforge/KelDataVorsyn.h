#pragma once
// A MIDI resource: the song as Kel events in four tracks of four channels, its cue
// points, its DLS banks, and a per-channel analysis for display.

#include <array>
#include <optional>
#include <string>

#include "kelforge/KelData.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelFile.h"

namespace kel::forge {

// One DLS bank of a song.
struct KelDlsEntry {
    std::uint8_t flag = 0;  // kept as read
    std::string name;
    Bytes data;                   // the bank as written into the Kel file, instruments numbered
    KelRawData loadedData;        // the bank as loaded
    std::uint8_t exportable = 0;  // 1: the person may export, replace and remove the bank
    std::int32_t presetId = -1;
};

class KelDataVorsyn : public KelData {
public:
    static constexpr int kTracks = 4;
    static constexpr int kMidiChannels = 16;

    KelDataVorsyn();
    KelDataVorsyn(const KelDataVorsyn& other);
    ~KelDataVorsyn() override;

    KelDataType type() const override { return KelDataType::Vorsyn; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataVorsyn>(*this); }
    bool hasFixedLength() const override { return true; }
    void getContents(std::vector<int>& out) const override { out.assign(cueTimes.begin(), cueTimes.end()); }
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    // Keeps one start and one end cue point in track 0 and sets cueTimes.
    void normalizeCuePoints();
    void analyzeChannels();
    int getChannelNoteCount(int channel);
    bool getChannelNote(int channel, int index, kel::model::KelEventNote& note);
    std::string getChannelInstrumentName(int channel);
    int getChannelBank(int channel);
    int getChannelProgram(int channel);
    int getBeatsPerMeasure() const { return beatsPerMeasure; }
    int getTempo() const { return tempo; }
    // Takes deep copies of the other song's tracks and DLS entries; nothing else.
    void assign(const KelDataVorsyn& other);
    // The song as a whole Kel file of the content's version.
    Bytes songBytes() const;
    // The song as a Kel file that plays it alone (the preview): content class 2, four tracks,
    // one "DLS " chunk per bank in the song's order, "vers" of the given version and, above
    // major 4, "poly" with the polyphony mode.
    Bytes songBytes(int major, int minor, int polyphonyMode) const;

    kel::model::KelTrackList tracks;
    std::vector<std::int32_t> cueTimes;
    std::vector<std::vector<std::unique_ptr<kel::model::KelEventNote>>> channelNotes;
    std::array<std::int32_t, kMidiChannels> channelBanks;
    std::array<std::int32_t, kMidiChannels> channelPrograms;
    std::int32_t beatsPerMeasure = -1;
    std::int32_t tempo = -1;
    std::vector<std::unique_ptr<KelDlsEntry>> dlsEntries;
    // The channel (0-15) whose notes the timeline draws; not stored.
    std::int32_t displayChannel = 0;
    std::int32_t majorVersion = 3;
    std::int32_t minorVersion = 0;

protected:
    void writeFields(KelFieldOut out) const override;

private:
    void ensureAnalyzed();
    void writeSong(kel::model::KelFile& file, int major, int minor, Bytes& out,
                   std::optional<int> polyphonyMode = std::nullopt) const;
};

}  // namespace kel::forge
