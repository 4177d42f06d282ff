// A Kel file or a workspace back into the layout: the repairs of an imported file model,
// the makers, the file properties from the header, and the placement of what the makers
// and the workspace marked as placed under the handset's timing rules.

#include <algorithm>
#include <optional>
#include <set>

#include "kelforge/KelData.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelGenerationPasses.h"
#include "kelforge/KelLayout.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderCopyright.h"
#include "kelmodel/KelHeaderDate.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderWave.h"
#include "kelmodel/KelHeaderWexo.h"

namespace kel::forge {

namespace {

using kel::model::KelEvent;
using kel::model::KelEventChannelChange;
using kel::model::KelHeaderSubchunk;
using kel::model::KelTrack;

constexpr int kImportMidi = static_cast<int>(KelLayoutType::Midi);
constexpr int kImportImage = static_cast<int>(KelLayoutType::Image);
constexpr int kImportWave = static_cast<int>(KelLayoutType::Wave);
constexpr int kImportFrame = static_cast<int>(KelLayoutType::AnimationFrame);
constexpr int kImportLoops = static_cast<int>(KelLayoutType::Loops);
constexpr int kImportBankChange = KelEvent::kTypeChannelChange1 + 1;
// A channel's number across the whole file is track * 4 + channel, both counted from 0. The drum
// channel is thus 2 * 4 + 1 = 9, which is MIDI channel 10 when counted from 1.
constexpr int kImportChannelsPerTrack = 4;
// MIDI channel 10: Kel channel 1 of the third track.
constexpr std::size_t kDrumTrack = 2;
constexpr int kImportDrumChannel = 1;
// These three bank values are the ones fixDrumBankChanges accepts on the drum channel; a bank
// change to another value there makes it ask for a repair.
constexpr int kGmDrumsQuality = 62;
constexpr int kGmDrumsPolyphony = 63;
constexpr int kDlsDrums = 61;
constexpr int kAacWaveFormat = 2;

// The type test has to come first, because the cast to a channel change is only valid for that
// kind of event.
bool isDrumBank(const KelEvent& event, std::size_t track) {
    if (event.getType() != kImportBankChange) return false;
    const auto& bank = static_cast<const KelEventChannelChange&>(event);
    return static_cast<int>(track) * kImportChannelsPerTrack + bank.getChannel() ==
           static_cast<int>(kDrumTrack) * kImportChannelsPerTrack + kImportDrumChannel;
}

// Takes the event at index out of the track; its delta ticks go to the event after it,
// so that every later event keeps its time.
void eraseEvent(KelTrack& track, std::size_t index) {
    const int delta = track[index]->getDeltaTime();
    // With deltas 10, 5, 20, erasing the middle event leaves 10, 25, so the last one still falls
    // at 35. The delta of the last event in a track has no heir and goes with it.
    if (index + 1 < track.size() && delta > 0)
        track[index + 1]->setDeltaTime(track[index + 1]->getDeltaTime() + delta);
    track.erase(track.begin() + static_cast<std::ptrdiff_t>(index));
}

// Lists the gates in track order and then event order, so that two lists taken around a correction
// can be compared index by index.
std::vector<int> noteGates(const kel::model::KelTrackList& tracks) {
    std::vector<int> gates;
    for (const auto& track : tracks)
        for (const auto& event : track)
            if (event->getType() == KelEvent::kTypeNote)
                gates.push_back(static_cast<const kel::model::KelEventNote&>(*event).getGate());
    return gates;
}

// Raises the flag bit of each field it fills, so flags and fields agree.
KelPlacementRecord placementAt(std::uint32_t id, std::uint32_t start, std::uint32_t length) {
    KelPlacementRecord record;
    record.flags =
        KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
    record.id = id;
    record.start = start;
    record.length = length;
    return record;
}

}  // namespace

// Without a reporter the answer is yes, so an import with nobody to ask carries out the repairs it
// would otherwise put as questions.
bool KelLayout::ask(std::uint32_t id) const {
    return m_reporter ? m_reporter->ask(id, modelText(id)) : true;
}

// Parses the bytes, takes version and wave format into the settings, repairs the raw file model,
// lets the registry fill the pool from it, and then rebuilds the timeline from the pool. The
// repairs must precede the registry's import, since the pool is built from the repaired events,
// and dropAacWithNotes must precede the header reading, so that the properties show the format it
// leaves.
void KelLayout::openKelFile(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& addedIds,
                            std::vector<std::uint32_t>& placedIds, std::vector<KelTrackKey>& usedTracks,
                            std::map<int, std::uint32_t>& unhandledKinds) {
    kel::model::KelFile file;
    file.parse(bytes);

    m_settings->majorVersion = static_cast<int>(file.context.versionMajor);
    m_settings->minorVersion = static_cast<int>(file.context.versionMinor);
    const int wave = file.context.waveFormat;
    // Formats outside 0 to 2 are stored as -1; a 3 in the file becomes -1, while the context keeps
    // the 3.
    m_settings->waveFormat = wave >= 0 && wave <= 2 ? wave : -1;
    m_settings->setAudioRate(0);
    selectEngineLibrary();

    checkDrumNotesOnImport(file);
    promoteDrumBank(file);
    removeRepeatedTimings(file);
    dropAacWithNotes(file);
    // When the layout has no reporter of its own, the registry's one is passed on.
    m_registry.importKelEventsInPlace(m_pool, file, *m_settings, unhandledKinds,
                                      m_reporter ? m_reporter : m_registry.reporter());
    readHeaderIntoProperties(file);
    rebuildFromPool(addedIds, placedIds, usedTracks);
}

void KelLayout::checkDrumNotesOnImport(kel::model::KelFile& file) {
    // The first call only checks, so the question comes up only if there is something to correct,
    // and a refusal leaves the notes untouched.
    if (!checkDrumNotes(file.tracks, CheckOnly::Yes) || !ask(msg::kDrumGateQuestion)) return;
    const std::vector<int> before = noteGates(file.tracks);
    checkDrumNotes(file.tracks, CheckOnly::No);
    const std::vector<int> after = noteGates(file.tracks);
    std::size_t corrected = 0;
    // Each differing pair adds 1. The shorter list bounds the loop, so a changed note count cannot
    // read past the end.
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) corrected += before[i] != after[i];
    if (m_reporter)
        m_reporter->log(msg::kDrumGatesCorrected,
                        formatModelText(msg::kDrumGatesCorrected, std::to_string(corrected)));
}

// Turns bank 62 into 63 on the drum channel of files older than 5.1. It looks at the third track
// alone, where that channel lies.
void KelLayout::promoteDrumBank(kel::model::KelFile& file) {
    // The version number counts only when the file carries a version subchunk; a file without one
    // is handled as an old one, whatever its context says.
    const bool hasVersion = std::ranges::any_of(
        file.subchunks, [](const auto& s) { return s->getType() == KelHeaderSubchunk::kTypeVersion; });
    if (hasVersion && file.context.versionAtLeast(5, 1)) return;
    if (file.tracks.size() <= kDrumTrack) return;
    for (const auto& event : file.tracks[kDrumTrack]) {
        if (!isDrumBank(*event, kDrumTrack)) continue;
        auto& bank = static_cast<KelEventChannelChange&>(*event);
        if (bank.getValue() == kGmDrumsQuality) bank.setValue(kGmDrumsPolyphony);
    }
}

// Walks the first track with the timebase and tempo in force, beginning with the song default, and
// removes timing events that change neither. With default D, the sequence D, X, X, D keeps just
// the first X and the last D: the return to D is a real change.
void KelLayout::removeRepeatedTimings(kel::model::KelFile& file) {
    if (file.tracks.empty()) return;
    KelTrack& track = file.tracks.front();
    const kel::model::KelEventTiming standard = kel::model::KelEventTiming::songDefault();
    int timebase = standard.getTimebase();
    int tempo = standard.getTempo();
    for (std::size_t i = 0; i < track.size();) {
        if (track[i]->getType() != KelEvent::kTypeTiming) {
            ++i;
            continue;
        }
        const auto& timing = static_cast<const kel::model::KelEventTiming&>(*track[i]);
        if (timing.getTimebase() == timebase && timing.getTempo() == tempo) {
            // The index stays put, since the next event has slid into this place.
            eraseEvent(track, i);
            continue;
        }
        timebase = timing.getTimebase();
        tempo = timing.getTempo();
        ++i;
    }
}

// Acts only if the settings hold format 2, the file has a wave subchunk and some track has a note;
// if one of these is lacking, nothing changes.
void KelLayout::dropAacWithNotes(kel::model::KelFile& file) {
    if (m_settings->waveFormat != kAacWaveFormat) return;
    kel::model::KelHeaderWave* wave = nullptr;
    for (const auto& subchunk : file.subchunks)
        if (subchunk->getType() == KelHeaderSubchunk::kTypeWave)
            wave = static_cast<kel::model::KelHeaderWave*>(subchunk.get());
    if (!wave) return;
    const bool notes = std::ranges::any_of(file.tracks, [](const KelTrack& track) {
        return std::ranges::any_of(track, [](const auto& e) { return e->getType() == KelEvent::kTypeNote; });
    });
    if (!notes) return;
    // The format is held in three places, the settings, the context and the header subchunk. They
    // change together so that the import and readHeaderIntoProperties see the same value.
    m_settings->waveFormat = 0;
    file.context.waveFormat = 0;
    wave->setFormat(0);
    if (m_reporter) m_reporter->log(msg::kAacWithNotesDropped, modelText(msg::kAacWithNotesDropped));
}

void KelLayout::readHeaderIntoProperties(const kel::model::KelFile& file) {
    KelFileProperties& p = m_fileProperties;
    // Clearing first keeps values of an earlier file from surviving where this file has no such
    // subchunk. If a subchunk type occurs twice, the later one wins.
    p.clear();
    p.positionUnits = file.context.picturePacketInfo ? "Pixel" : "Percent";
    for (const auto& subchunk : file.subchunks) {
        switch (subchunk->getType()) {
            case KelHeaderSubchunk::kTypeVersion:
                p.version = static_cast<const kel::model::KelHeaderString&>(*subchunk).getText();
                break;
            case KelHeaderSubchunk::kTypeCharSet:
                p.charSet = static_cast<const kel::model::KelHeaderCharSet&>(*subchunk).getKind();
                break;
            case KelHeaderSubchunk::kTypeTitle:
                p.title = static_cast<const kel::model::KelHeaderString&>(*subchunk).getText();
                break;
            case KelHeaderSubchunk::kTypeDate: {
                int year = 0, month = 0, day = 0;
                static_cast<const kel::model::KelHeaderDate&>(*subchunk).getDate(year, month, day);
                // The date parts are kept as plain decimal text without padding, so day 5 becomes
                // "5".
                p.day = std::to_string(day);
                p.month = std::to_string(month);
                p.year = std::to_string(year);
                break;
            }
            case KelHeaderSubchunk::kTypeCopyrightKind:
                p.copyrightKind = static_cast<const kel::model::KelHeaderCopyright&>(*subchunk).getKind();
                break;
            case KelHeaderSubchunk::kTypeCopyright:
                p.copyright = static_cast<const kel::model::KelHeaderString&>(*subchunk).getText();
                break;
            case KelHeaderSubchunk::kTypeProtection:
                // The author property is filled from the text of the protection subchunk.
                p.author = static_cast<const kel::model::KelHeaderString&>(*subchunk).getText();
                break;
            case KelHeaderSubchunk::kTypeWave:
                p.waveFormat = static_cast<const kel::model::KelHeaderWave&>(*subchunk).getFormat();
                break;
            case KelHeaderSubchunk::kTypePoly:
                p.polyphonyMode = static_cast<const kel::model::KelHeaderPoly&>(*subchunk).getMode();
                break;
            case KelHeaderSubchunk::kTypeWexo:
                p.animationFormat =
                    static_cast<int>(static_cast<const kel::model::KelHeaderWexo&>(*subchunk).getValue());
                break;
            default:
                break;  // "tool" and the rest stay out of the properties
        }
    }
}

void KelLayout::readWorkspace(BytePtr& pos, BytePtr end, std::uint32_t version,
                              std::vector<std::uint32_t>& addedIds, std::vector<std::uint32_t>& placedIds,
                              std::vector<KelTrackKey>& usedTracks) {
    // The properties and the pool are read through the same position, so these two reads must keep
    // the order in which the data is stored. The repairs of a raw Kel file are not run on this
    // path.
    m_fileProperties.read(pos, end, version);
    applyVersion();
    m_registry.readResourcePool(m_pool, pos, end, version);
    rebuildFromPool(addedIds, placedIds, usedTracks);
}

// Shared end of both import paths. It first puts the stored placements back as they were read,
// then runs the passes that adjust them: songs, frame leads, animations, waves, audio and last
// everything else. The passes read each other's results, so their order matters.
void KelLayout::rebuildFromPool(std::vector<std::uint32_t>& addedIds, std::vector<std::uint32_t>& placedIds,
                                std::vector<KelTrackKey>& usedTracks) {
    m_minFrameTime = minFrameTimeFor(m_settings->majorVersion);
    for (const auto& [id, entry] : m_pool) addedIds.push_back(id);
    // Serves only to collect the used tracks while the entries are counted; the list is then
    // appended to the caller's.
    KelLayoutOutputs counted;
    for (auto& [id, entry] : m_pool) {
        if (!entry->placed) continue;
        // A stored entry without a track of its own cannot stand on the timeline.
        if (!trackOf(trackKeyOf(*entry))) {
            entry->placed = false;
            continue;
        }
        placedIds.push_back(id);
        raiseUse(trackKeyOf(*entry), counted);
    }
    usedTracks.insert(usedTracks.end(), counted.usedTracks.begin(), counted.usedTracks.end());
    // Placements are added only after the scan has cleared the placed mark of entries without a
    // track.
    for (const std::uint32_t id : placedIds) addPlacement(*m_pool.at(id));
    // The checks below measure ticks: on the grid of the song just placed, as placement did.
    rebuildTempoList();

    std::vector<std::uint32_t> changed;
    // Must run before the song timings are held fixed below, because it deletes and adds events in
    // the songs.
    fixDrumBankChanges(changed);
    // From here on only placements change: the songs' events stay as they are.
    struct KeptSongTimings {
        explicit KeptSongTimings(KelLayout& layout) : layout(layout) { layout.keepSongTimings(true); }
        // Runs however the function is left, also by an exception, so the layout does not stay in
        // the state that keeps song timings.
        ~KeptSongTimings() { layout.keepSongTimings(false); }
        KelLayout& layout;
    } kept(*this);
    m_clipFirstFrameLead = true;
    // The leads have to be current here, as placeAnimationsOnImport subtracts them from the image
    // starts.
    refreshFrameLeads(changed, true);
    placeAnimationsOnImport(m_settings->majorVersion, placedIds);
    alignWavesToTick(changed, true);
    placeAudioOnImport();
    const int major = m_settings->majorVersion;
    const int minor = m_settings->minorVersion;
    // Holds for versions below 4, for 4.0 and for 5.0 up to 5.19; 4.1 and 5.20 are left alone.
    if (major < 4 || (major == 4 && minor == 0) || (major == 5 && minor < 20)) reencodeImages();
    placeOthersOnImport(placedIds);
    m_clipFirstFrameLead = false;
    // The set is filled by placeAnimationsOnImport and read by placeOthersOnImport; emptied here,
    // it cannot hold back entries of a later import.
    m_keptOnImport.clear();
}

// Works in two passes. The first only searches for a drum bank value outside 61, 62 and 63, so
// that one question covers all songs. After a yes the second pass replaces the drum bank changes
// of each song that has any, also of songs whose values were acceptable.
void KelLayout::fixDrumBankChanges(std::vector<std::uint32_t>& changedIds) {
    bool found = false;
    for (const auto& [id, entry] : m_pool) {
        const auto* song = dynamic_cast<const KelDataVorsyn*>(entry->data.get());
        if (entry->type != kImportMidi || !song) continue;
        for (std::size_t t = 0; t < song->tracks.size() && !found; ++t) {
            for (const auto& event : song->tracks[t]) {
                if (!isDrumBank(*event, t)) continue;
                const int value = static_cast<const KelEventChannelChange&>(*event).getValue();
                if (value != kDlsDrums && value != kGmDrumsQuality && value != kGmDrumsPolyphony) {
                    found = true;
                    break;
                }
            }
        }
        if (found) break;
    }
    if (!found || !ask(msg::kDrumBankQuestion)) return;

    for (const auto& [id, entry] : m_pool) {
        auto* song = dynamic_cast<KelDataVorsyn*>(entry->data.get());
        if (entry->type != kImportMidi || !song) continue;
        std::size_t deleted = 0;
        int lastValue = 0;
        for (std::size_t t = 0; t < song->tracks.size(); ++t) {
            KelTrack& track = song->tracks[t];
            for (std::size_t i = 0; i < track.size();) {
                if (!isDrumBank(*track[i], t)) {
                    ++i;
                    continue;
                }
                // Each find overwrites the one before, so the last bank change in reading order
                // decides the replacement.
                lastValue = static_cast<const KelEventChannelChange&>(*track[i]).getValue();
                eraseEvent(track, i);
                ++deleted;
            }
        }
        if (deleted == 0) continue;
        if (song->tracks.size() <= kDrumTrack) song->tracks.resize(kDrumTrack + 1);
        auto bank = std::make_unique<KelEventChannelChange>();
        // Change types count from 1 here, so the difference of 1 between the two event types gives
        // type 2.
        bank->setChannelChangeType(kImportBankChange - KelEvent::kTypeChannelChange1 + 1);
        bank->setChannel(kImportDrumChannel);
        // A last value of 4, 5 or 62 leads to bank 62, and every other value to 63; a 61, for
        // example, becomes 63.
        const bool quality = lastValue == 4 || lastValue == 5 || lastValue == kGmDrumsQuality;
        bank->setValue(quality ? kGmDrumsQuality : kGmDrumsPolyphony);
        bank->setTime(0);
        song->tracks[kDrumTrack].push_back(std::move(bank));
        changedIds.push_back(id);
        if (m_reporter) {
            const std::string what = std::to_string(deleted) + " bank changes on channel 10 of \"" +
                                     entry->name + "\" deleted, one to bank " +
                                     std::to_string(quality ? 62 : 63) + " added at 0";
            m_reporter->log(msg::kDrumBanksDeleted, formatModelText(msg::kDrumBanksDeleted, what));
        }
    }
}

// Works in three steps: it gives the frames the minimum frame time as length, moves them right if
// the first one comes too soon for decoding, and then pushes apart frames that overlap.
void KelLayout::placeAnimationsOnImport(int major, std::vector<std::uint32_t>& placedIds) {
    const std::uint32_t frameTime = minFrameTimeFor(major);
    KelLayoutOutputs out;
    std::vector<KelResourceInfo*> frames;
    for (auto& [id, entry] : m_pool)
        if (entry->placed && entry->type == kImportFrame) frames.push_back(entry.get());
    for (KelResourceInfo* frame : frames) {
        // The sum is taken in 64 bits so that it cannot wrap. A frame whose new end would reach
        // kUnset keeps its old length.
        if (std::uint64_t{frame->start} + frameTime >= KelResourceInfo::kUnset) continue;
        // The placement is taken out with a copy of the old values, before length and end change.
        removePlacement(KelResourceCopy::of(*frame));
        frame->length = frameTime;
        frame->end = frame->start + frame->length;
        frame->placed = true;
        addPlacement(*frame);
    }
    const KelResourceInfo* first = nullptr;
    for (const KelResourceInfo* frame : frames)
        if (!first || frame->start < first->start) first = frame;

    // Remembers whether the decoding question was put, because its answer also settles the overlap
    // step: yes spaces the frames out, no keeps them, and only NotAsked leads to a second
    // question.
    enum class Answer { NotAsked, Yes, No };
    Answer decodeAnswer = Answer::NotAsked;
    // Takes all listed entries out before placing them again, so a moved entry does not meet the
    // old place of another. Clearing the history keeps these steps from being undone.
    const auto replace = [&](std::vector<KelPlacementRecord> records) {
        std::vector<std::uint32_t> ids;
        for (const KelPlacementRecord& record : records) ids.push_back(record.id);
        removeResourcesFromLayout(ids, out);
        placeResource(std::move(records), out, KeepGroup::Yes, 0);
        clearHistory();
    };

    if (first) {
        const std::int64_t d = std::max(0, first->data ? first->data->getDecodeTimeMs() : 0);
        const std::int64_t u = first->start;
        // Images count up to the later of decode time and first frame start. Their own start is
        // reduced by the lead for this test, so an image starting slightly after that point can
        // still count.
        const std::int64_t v = std::max(d, u);
        std::int64_t w = 0;
        for (const auto& [id, entry] : m_pool)
            if (entry->placed && entry->type == kImportImage &&
                static_cast<std::int64_t>(entry->start) - entry->lead <= v)
                w = std::max<std::int64_t>(w, entry->start);
        // The first frame needs d ms after the last counted image start w. With d = 300, u = 1000
        // and an image at 900, the gap is 100, so the shift is 300 + 900 - 1000 = 200 and the
        // frame lands at 1200. Without images w is 0, and the frame must not start before d.
        if (v < w || u - w < d) {
            const std::int64_t shift = d + w - u;
            decodeAnswer = ask(msg::kAnimationDecodeQuestion) ? Answer::Yes : Answer::No;
            if (decodeAnswer == Answer::Yes) {
                std::vector<KelPlacementRecord> records;
                for (const auto& [start, entry] : m_visualTrack) {
                    if (entry->type != kImportFrame || !entry->placed) continue;
                    const std::int64_t moved = start + shift;
                    if (moved + entry->length >= KelResourceInfo::kUnset) continue;
                    // Records are gathered first because replace changes the very track this loop
                    // walks.
                    records.push_back(
                        placementAt(entry->id, static_cast<std::uint32_t>(moved), entry->length));
                }
                replace(std::move(records));
            }
        }
    }

    // Frames that overlap the one before them, and every visual entry after the first of
    // them, move right by the overlap so far.
    std::vector<KelPlacementRecord> records;
    std::int64_t s = 0;
    std::int64_t previousEnd = 0;
    bool lateFound = false;
    bool spaceOut = decodeAnswer == Answer::Yes;
    for (const auto& [start, entry] : m_visualTrack) {
        if (!entry->placed) continue;
        const bool isFrame = entry->type == kImportFrame;
        const std::int64_t begin = entry->start;
        const std::int64_t finish = entry->end;
        // Only a frame that starts before the previous frame's end and finishes after it begins
        // the shifting. From then on every placed visual entry counts as late, images included.
        const bool late = lateFound || (isFrame && begin < previousEnd && finish > previousEnd);
        if (late) {
            // The shift only grows, so later gaps are kept. Frames at 0-100, 50-150 and 120-220
            // get shifts 0, 50 and 80, and now start at 0, 100 and 200; one at 500 would move to
            // 580.
            if (begin + s < previousEnd) s = previousEnd - begin;
            if (!lateFound) {
                lateFound = true;
                if (decodeAnswer == Answer::NotAsked) spaceOut = ask(msg::kFramesTooCloseQuestion);
            }
            if (spaceOut && begin + s + entry->length < KelResourceInfo::kUnset)
                records.push_back(
                    placementAt(entry->id, static_cast<std::uint32_t>(begin + s), entry->length));
        }
        // Until the first overlap only frames set the end to compare with; afterwards each entry
        // does, with its shift included.
        if (isFrame || late) previousEnd = finish + s;
    }
    // Frames kept too close together stand where they were read: placing any of them
    // again would space them out after all.
    if (lateFound && !spaceOut)
        for (const auto& [start, entry] : m_visualTrack) m_keptOnImport.insert(entry->id);
    if (!records.empty()) {
        // The moved entries must be in placedIds, as placeOthersOnImport works from that list.
        // This comes before replace, which takes the records over.
        for (const KelPlacementRecord& record : records)
            if (std::ranges::find(placedIds, record.id) == placedIds.end()) placedIds.push_back(record.id);
        replace(std::move(records));
    }
}

// Lines up waves and loops by start time and looks at neighbours. If a loop and a wave start too
// close or overlap badly, it asks once, works out new starts in a single pass and applies them
// together.
void KelLayout::placeAudioOnImport() {
    struct Item {
        std::uint32_t id;
        bool loop;
        std::uint32_t start;
        std::uint32_t length;
        std::uint32_t end() const { return start + length; }
    };
    std::vector<Item> items;
    for (const auto& [key, track] : m_tracks) {
        if (key.type != kImportWave && key.type != kImportLoops) continue;
        for (const auto& [start, entry] : track)
            if (entry->placed)
                items.push_back({entry->id, key.type == kImportLoops, entry->start, entry->length});
    }
    // Stable, so entries with equal starts keep the order of their tracks.
    std::ranges::stable_sort(items, {}, &Item::start);
    const auto tickAt = [&](std::uint32_t t) -> std::int64_t {
        return std::max(0, m_tempoMap.msPerTickAt(t));
    };
    const auto conflict = [&](const Item& p, const Item& q) {
        const std::int64_t t = tickAt(q.start);
        // With the loop first, the pair conflicts if the wave starts less than a tick after it:
        // for a loop at 1000 and a tick of 10 ms, a wave at 1005 conflicts and one at 1010 does
        // not. With the wave first, a loop starting before the wave ends conflicts. Two entries of
        // the same kind do not.
        if (p.loop && !q.loop) return q.start < p.start + t && p.start < q.end();
        if (!p.loop && q.loop) return p.start < q.start + t && q.start < p.end();
        return false;
    };
    bool anyConflict = false;
    for (std::size_t i = 1; i < items.size() && !anyConflict; ++i)
        anyConflict = conflict(items[i - 1], items[i]);
    if (!anyConflict || !ask(msg::kAudioDelayQuestion)) return;

    const auto snapUpTo = [&](std::int64_t t) {
        // The clamp comes before the cast, so a negative or too large time stops at the limit
        // instead of wrapping round.
        return m_tempoMap.snap(static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, UINT32_MAX - 1)),
                               SnapMode::Up);
    };
    const auto snapDownTo = [&](std::int64_t t) {
        return m_tempoMap.snap(static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, UINT32_MAX - 1)),
                               SnapMode::Down);
    };
    // Keyed by id, so an entry moved twice yields one record with its latest start.
    std::map<std::uint32_t, std::uint32_t> moves;
    const auto move = [&](Item& item, std::uint32_t start) {
        item.start = start;
        moves[item.id] = start;
    };
    // The earliest start left free by the entries already delayed; empty until something has been
    // delayed.
    std::optional<std::uint32_t> next;
    std::optional<std::uint32_t> lastWaveEnd;
    for (std::size_t i = 1; i < items.size(); ++i) {
        Item& r = items[i - 1];
        Item& q = items[i];
        const std::int64_t t = tickAt(q.start);
        if (conflict(r, q)) {
            Item& loop = r.loop ? r : q;
            Item& wave = r.loop ? q : r;
            const bool earlyLoop = !lastWaveEnd && t <= loop.start && loop.start < wave.end();
            if (earlyLoop || (lastWaveEnd && *lastWaveEnd < wave.start)) {
                // There is room before the loop, so it goes one tick earlier, rounded down to the
                // grid: from 1000 with a 10 ms tick to the grid point at or below 990. The pass
                // ends here, and later entries keep their places.
                move(loop, snapDownTo(loop.start - t));
                break;
            }
            if (t < static_cast<std::int64_t>(wave.end()) - loop.start) {
                if (!next) next = snapUpTo(loop.start + t);
                if (wave.start >= loop.start) {
                    move(wave, *next);
                    next = snapUpTo(std::int64_t{*next} + wave.length);
                }
            } else {
                // The wave ends no more than a tick after the loop's start, so the loop waits for
                // that end. With the loop at 1000, a tick of 10 and a wave end of 1005, the loop
                // goes to the first grid point from 1005 on.
                const std::uint32_t g = snapUpTo(wave.end());
                move(loop, g);
                next = snapUpTo(t + g);
            }
            continue;
        }
        // An entry without a conflict of its own is still pushed along when the delayed ones
        // before it reach its start, and it passes the delay on by its length.
        if (next && *next >= q.start) {
            move(q, *next);
            next = snapUpTo(std::int64_t{*next} + q.length);
        }
        if (!q.loop) lastWaveEnd = q.end();
    }
    if (moves.empty()) return;
    std::vector<KelPlacementRecord> records;
    for (const auto& [id, start] : moves) records.push_back(placementAt(id, start, m_pool.at(id)->length));
    // Undo steps added by the move are popped down to this depth, so the import leaves none while
    // older ones remain.
    const std::size_t depth = m_undoHistory.size();
    std::vector<std::uint32_t> changed;
    KelLayoutOutputs out;
    moveResources(std::move(records), changed, out, false);
    while (m_undoHistory.size() > depth) m_undoHistory.pop_back();
}

// Places the first song of the list before everything else, because the tempo list is rebuilt from
// it and the other entries are then placed against that tempo. Further songs go with the rest.
void KelLayout::placeOthersOnImport(const std::vector<std::uint32_t>& placedIds) {
    KelLayoutOutputs out;
    std::uint32_t songId = 0;
    for (const std::uint32_t id : placedIds) {
        const auto it = m_pool.find(id);
        if (it != m_pool.end() && it->second->type == kImportMidi) {
            songId = id;
            break;
        }
    }
    if (songId != 0) {
        const KelResourceInfo& song = *m_pool.at(songId);
        if (song.placed) {
            // The values are copied before the removal, which works on the same entry that song
            // refers to.
            const KelPlacementRecord record = placementAt(songId, song.start, song.length);
            removeResourcesFromLayout({songId}, out);
            placeResource({record}, out, KeepGroup::Yes, 0);
        }
    }
    rebuildTempoList();
    std::vector<KelPlacementRecord> records;
    std::vector<std::uint32_t> ids;
    for (const std::uint32_t id : placedIds) {
        const auto it = m_pool.find(id);
        // Placing them again would space out the frames the person chose to keep.
        if (id == songId || it == m_pool.end() || !it->second->placed || m_keptOnImport.contains(id))
            continue;
        // Start and length are recorded for all entries before any is removed; they are then taken
        // out and placed again as one group.
        records.push_back(placementAt(id, it->second->start, it->second->length));
        ids.push_back(id);
    }
    if (records.empty()) return;
    removeResourcesFromLayout(ids, out);
    placeResource(std::move(records), out, KeepGroup::Yes, 0);
}

}  // namespace kel::forge
