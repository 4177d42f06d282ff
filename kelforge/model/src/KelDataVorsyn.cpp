/*
 * Holds a song as tracks of events with its DLS entries, and turns it into bytes for a workspace
 * or for export. Both songBytes overloads set up a KelFile and hand it to writeSong. Loading
 * parses the song, sets the event times, strips the writer's own events and then brings the cue
 * points into order. Queries by MIDI channel go through an analysis that is made at the first
 * query and kept, so it shows later changes to the tracks only after analyzeChannels runs again.
 */
#include "kelforge/KelDataVorsyn.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "WrittenContext.h"
#include "kelforge/DlsNumbering.h"
#include "kelforge/MidiNames.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"

namespace kel::forge {

using namespace KelFieldIo;
using kel::model::KelEvent;
using kel::model::KelTrack;
using kel::model::KelTrackList;

namespace {

// Turns a track and its local channel into a MIDI channel: track 2, channel 3 is 2 * 4 + 3 = 11.
constexpr int kChannelsPerTrack = 4;

// Tracks own their events through unique_ptr and cannot be copied directly; clone keeps the real
// type of each event.
KelTrackList cloneTracks(const KelTrackList& source) {
    KelTrackList copy(source.size());
    for (std::size_t t = 0; t < source.size(); ++t)
        for (const auto& event : source[t]) copy[t].push_back(event->clone());
    return copy;
}

std::vector<std::unique_ptr<KelDlsEntry>> cloneEntries(
    const std::vector<std::unique_ptr<KelDlsEntry>>& source) {
    std::vector<std::unique_ptr<KelDlsEntry>> copy;
    for (const auto& entry : source) copy.push_back(std::make_unique<KelDlsEntry>(*entry));
    return copy;
}

// The type check is what makes the static_cast valid.
const kel::model::KelEventCuePoint* asCue(const std::unique_ptr<KelEvent>& event) {
    return event->getType() == KelEvent::kTypeCuePoint
               ? static_cast<const kel::model::KelEventCuePoint*>(event.get())
               : nullptr;
}

// Reads text[at + 1] too, so the caller has to check the length first.
bool isTwoDigits(const std::string& text, std::size_t at) {
    return text[at] >= '0' && text[at] <= '9' && text[at + 1] >= '0' && text[at + 1] <= '9';
}

}  // namespace

// In both arrays -1 means that no event has set a value for the channel.
KelDataVorsyn::KelDataVorsyn() : tracks(kTracks) {
    channelBanks.fill(-1);
    channelPrograms.fill(-1);
}

// The channel analysis is not copied. The copy starts with empty channelNotes, so its first query
// analyzes its own tracks.
KelDataVorsyn::KelDataVorsyn(const KelDataVorsyn& other)
    : KelData(other),
      tracks(cloneTracks(other.tracks)),
      cueTimes(other.cueTimes),
      dlsEntries(cloneEntries(other.dlsEntries)),
      displayChannel(other.displayChannel),
      majorVersion(other.majorVersion),
      minorVersion(other.minorVersion) {
    channelBanks.fill(-1);
    channelPrograms.fill(-1);
}

KelDataVorsyn::~KelDataVorsyn() = default;

// Deep copies the tracks and DLS entries; the other fields keep their values.
void KelDataVorsyn::assign(const KelDataVorsyn& other) {
    tracks = cloneTracks(other.tracks);
    dlsEntries = cloneEntries(other.dlsEntries);
}

// The workspace form: it uses the song's own version and leaves out the DLS data, which
// writeFields stores beside the song.
Bytes KelDataVorsyn::songBytes() const {
    kel::model::KelFile file;
    file.contentClass = 0;
    setWrittenContext(file.context, false);
    Bytes out;
    writeSong(file, majorVersion, minorVersion, out);
    return out;
}

// The export form: the caller picks the version, and the DLS chunks are taken from the renumbered
// data, not from loadedData.
Bytes KelDataVorsyn::songBytes(int major, int minor, int polyphonyMode) const {
    kel::model::KelFile file;
    file.contentClass = 2;
    setWrittenContext(file.context, true);
    for (const auto& entry : dlsEntries)
        file.chunks.push_back(std::make_unique<kel::model::KelChunkDLS>(entry->data));
    Bytes out;
    writeSong(file, major, minor, out, polyphonyMode);
    return out;
}

// Adds the version, tracks and timing to a file that the caller has prepared, then serializes it.
// A missing polyphonyMode marks the workspace write. Changes to tracks below are made in
// file.tracks, never in this object.
void KelDataVorsyn::writeSong(kel::model::KelFile& file, int major, int minor, Bytes& out,
                              std::optional<int> polyphonyMode) const {
    file.context.versionMajor = static_cast<unsigned>(major);
    file.context.versionMinor = static_cast<unsigned>(minor);
    char version[16];
    // Two digits each for major and minor, so 4.5 becomes "0405", the four-digit form that
    // constructContents takes apart.
    std::snprintf(version, sizeof version, "%02u%02u", static_cast<unsigned>(major),
                  static_cast<unsigned>(minor));
    const std::string text(version);
    file.subchunks.push_back(std::make_unique<kel::model::KelHeaderString>(
        1, kel::model::KelByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    // The polyphony header needs both a given mode and a major version of 5 or more.
    if (polyphonyMode && major > 4) {
        auto poly = std::make_unique<kel::model::KelHeaderPoly>();
        poly->setMode(*polyphonyMode);
        file.subchunks.push_back(std::move(poly));
    }
    file.setTracks(tracks);
    // The writer starts an untimed song with the default timing, which reads back
    // as an event of the first track; placing it here first makes the song read
    // back from a workspace write the same bytes again.
    const bool timed = std::ranges::any_of(file.tracks, [](const KelTrack& track) {
        return std::ranges::any_of(
            track, [](const auto& event) { return event->getType() == KelEvent::kTypeTiming; });
    });
    if (!timed) {
        if (file.tracks.empty()) file.tracks.resize(1);
        file.tracks.front().insert(file.tracks.front().begin(),
                                   kel::model::KelEventTiming::songDefault().clone());
    }
    // An export has exactly kTracks tracks, empty ones included; a workspace write keeps the count
    // it has.
    if (polyphonyMode) file.tracks.resize(kTracks);
    // Comes after the timing event is inserted, so that event is covered as well.
    kel::model::KelFile::requantizeDeltaTimes(file.tracks);
    file.getData(out, kel::model::KelFile::Prepare::Yes);
}

void KelDataVorsyn::writeFields(KelFieldOut out) const {
    writeRawData(out, songBytes());
    writeInt32(out, beatsPerMeasure);
    writeUint32(out, static_cast<std::uint32_t>(dlsEntries.size()));
    for (const auto& entry : dlsEntries) {
        writeByte(out, entry->flag);
        writeString(out, entry->name);
        // Stores the bytes as they were loaded. The renumbered data is not written, because
        // reading derives it again.
        writeRawData(out, entry->loadedData);
        writeByte(out, entry->exportable);
        writeInt32(out, entry->presetId);
    }
}

// The song comes first in all versions, but it is parsed only after the DLS entries have been
// read.
void KelDataVorsyn::constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) {
    version = effectiveVersion(version);
    Bytes song;
    readRawData(song, pos, end);
    dlsEntries.clear();
    if (version >= workspaceVersion(1, 16)) {
        beatsPerMeasure = readInt32(pos, end);
        const std::uint32_t count = readUint32(pos, end);
        // One list serves all entries of the load, so each renumbering can take the earlier ones
        // into account.
        DlsNumberingList numbering;
        for (std::uint32_t i = 0; i < count; ++i) {
            auto entry = std::make_unique<KelDlsEntry>();
            entry->flag = readByte(pos, end);
            readString(entry->name, pos, end);
            readRawData(entry->loadedData, pos, end);
            // Renumbering works on this copy and leaves loadedData as read, so that saving gives
            // the same bytes back.
            entry->data.assign(entry->loadedData.begin(), entry->loadedData.end());
            renumberDlsInstruments(entry->data, numbering);
            entry->exportable = readByte(pos, end);
            entry->presetId = readInt32(pos, end);
            dlsEntries.push_back(std::move(entry));
        }
    } else if (version >= workspaceVersion(1, 15)) {
        // Version 1.15 has just a flag, a name and data for each entry, and no beats per measure.
        // Older data has no entries at all.
        const std::uint32_t count = readUint32(pos, end);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto entry = std::make_unique<KelDlsEntry>();
            entry->flag = readByte(pos, end);
            readString(entry->name, pos, end);
            readRawData(entry->data, pos, end);
            dlsEntries.push_back(std::move(entry));
        }
    }

    kel::model::KelFile file;
    file.parse(song);
    tracks.clear();
    file.getTracks(tracks);
    // Other code indexes tracks from 0, so short songs are filled up with empty tracks; longer
    // ones are not cut.
    if (tracks.size() < kTracks) tracks.resize(kTracks);
    // Times must be set before the next step removes events, since the writer later works from
    // these times.
    kel::model::KelFile::computeEventTimes(tracks);
    // End markers and fillers are the writer's: it places them again from the
    // events' times, so a song read back writes the same bytes.
    for (KelTrack& track : tracks) {
        std::erase_if(track, [](const auto& event) {
            return event->getType() == KelEvent::kTypeEndOfTrack || event->getType() == KelEvent::kTypeFiller;
        });
    }

    // Stays 3.0 when there is no version text or it is not four digits. Only the first subchunk of
    // type 1 is looked at.
    majorVersion = 3;
    minorVersion = 0;
    for (const auto& subchunk : file.subchunks) {
        if (subchunk->getType() != 1) continue;
        const std::string text = static_cast<const kel::model::KelHeaderString&>(*subchunk).getText();
        if (text.size() == 4 && isTwoDigits(text, 0) && isTwoDigits(text, 2)) {
            // stoi reads base 10, so a leading zero does no harm: "0405" gives 4 and 5.
            majorVersion = std::stoi(text.substr(0, 2));
            minorVersion = std::stoi(text.substr(2, 2));
        }
        break;
    }
    normalizeCuePoints();
}

// Leaves the first track with either no cue point or exactly one start and one finish, and the
// other tracks with none. Event times must be computed beforehand.
void KelDataVorsyn::normalizeCuePoints() {
    cueTimes.clear();
    if (tracks.empty()) return;
    for (std::size_t t = 1; t < tracks.size(); ++t)
        std::erase_if(tracks[t], [](const auto& event) { return asCue(event) != nullptr; });

    KelTrack& track = tracks[0];
    const KelEvent* start = nullptr;
    const KelEvent* finish = nullptr;
    // The first cue of each kind stays and later ones go. The raw pointers remain valid while the
    // vector closes its gaps, because only the unique_ptrs move, not the events.
    std::erase_if(track, [&](const auto& event) {
        const auto* cue = asCue(event);
        if (!cue) return false;
        const KelEvent*& kept = cue->isStart() ? start : finish;
        if (kept) return true;
        kept = event.get();
        return false;
    });
    // A finish ahead of its start is dropped and made anew below: with start 500 and finish 200,
    // the new finish takes the time of the last event.
    if (start && finish && finish->getTime() < start->getTime()) {
        std::erase_if(track, [&](const auto& event) { return event.get() == finish; });
        finish = nullptr;
    }
    // The track holds at least the start, so back() has an event. When only a finish exists, the
    // same goes for front() in the other branch.
    if (start && !finish) {
        auto cue = std::make_unique<kel::model::KelEventCuePoint>();
        cue->setStart(false);
        cue->setTime(track.back()->getTime());
        finish = cue.get();
        track.push_back(std::move(cue));
    } else if (finish && !start) {
        auto cue = std::make_unique<kel::model::KelEventCuePoint>();
        cue->setStart(true);
        cue->setTime(track.front()->getTime());
        start = cue.get();
        // Goes in front of all events, so the start precedes the finish even when both have the
        // same time.
        track.insert(track.begin(), std::move(cue));
    }
    // Without any cue, cueTimes stays empty; otherwise it holds start and finish in that order.
    if (!start) return;
    cueTimes = {static_cast<std::int32_t>(start->getTime()), static_cast<std::int32_t>(finish->getTime())};
}

// Rebuilds the notes, first program and first bank of each MIDI channel from the tracks, which are
// not changed.
void KelDataVorsyn::analyzeChannels() {
    channelNotes.clear();
    // Also marks the analysis as done: ensureAnalyzed takes a non-empty list of channels as the
    // sign, even if no channel has notes.
    channelNotes.resize(kMidiChannels);
    channelBanks.fill(-1);
    channelPrograms.fill(-1);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        for (const auto& event : tracks[t]) {
            const int kind = event->getType();
            if (kind == KelEvent::kTypeTiming) {
                // Each timing event overwrites tempo, so the last one in track order counts.
                tempo = static_cast<const kel::model::KelEventTiming&>(*event).getTempo();
                continue;
            }
            int channel = -1;
            if (kind == KelEvent::kTypeNote)
                channel = static_cast<const kel::model::KelEventNote&>(*event).getChannel();
            else if (kind == KelEvent::kTypeChannelChange1 || kind == KelEvent::kTypeChannelChange1 + 1)
                channel = static_cast<const kel::model::KelEventChannelChange&>(*event).getChannel();
            else
                continue;
            const std::size_t midi = t * kChannelsPerTrack + static_cast<std::size_t>(channel);
            // Tracks beyond the MIDI channels are left out; the index would run past the arrays.
            if (midi >= kMidiChannels) continue;
            if (kind == KelEvent::kTypeNote) {
                // Stores a copy, so the note lists do not depend on the life of the track's
                // events.
                channelNotes[midi].push_back(std::make_unique<kel::model::KelEventNote>(
                    static_cast<const kel::model::KelEventNote&>(*event)));
                continue;
            }
            const int value = static_cast<const kel::model::KelEventChannelChange&>(*event).getValue();
            // The first change type sets the program and the next one the bank. Only the first
            // value per channel is kept.
            auto& slot = kind == KelEvent::kTypeChannelChange1 ? channelPrograms[midi] : channelBanks[midi];
            if (slot == -1) slot = value;
        }
    }
}

void KelDataVorsyn::ensureAnalyzed() {
    if (channelNotes.empty()) analyzeChannels();
}

int KelDataVorsyn::getChannelNoteCount(int channel) {
    if (channel < 0 || channel >= kMidiChannels) return 0;
    ensureAnalyzed();
    return static_cast<int>(channelNotes[static_cast<std::size_t>(channel)].size());
}

// Writes note only when it returns true; a bad channel or index leaves it as it was.
bool KelDataVorsyn::getChannelNote(int channel, int index, kel::model::KelEventNote& note) {
    if (channel < 0 || channel >= kMidiChannels) return false;
    ensureAnalyzed();
    const auto& notes = channelNotes[static_cast<std::size_t>(channel)];
    if (index < 0 || static_cast<std::size_t>(index) >= notes.size()) return false;
    note = *notes[static_cast<std::size_t>(index)];
    return true;
}

// A channel without a bank or program, or one out of range, is named as if the missing number were
// 0.
std::string KelDataVorsyn::getChannelInstrumentName(int channel) {
    if (channel < 0 || channel >= kMidiChannels) return getInstrumentName(0, 0);
    const int bank = getChannelBank(channel);
    const int program = getChannelProgram(channel);
    return getInstrumentName(bank == -1 ? 0 : bank, program == -1 ? 0 : program);
}

// Returns -1 both for a channel out of range and for one without a bank event.
int KelDataVorsyn::getChannelBank(int channel) {
    if (channel < 0 || channel >= kMidiChannels) return -1;
    ensureAnalyzed();
    return channelBanks[static_cast<std::size_t>(channel)];
}

int KelDataVorsyn::getChannelProgram(int channel) {
    if (channel < 0 || channel >= kMidiChannels) return -1;
    ensureAnalyzed();
    return channelPrograms[static_cast<std::size_t>(channel)];
}

}  // namespace kel::forge
