/*
 * Turns songs into pool entries and pool entries back into Kel events. Placed data, a Standard
 * MIDI File or an XMF with songs and their DLS banks, goes through KelSmfImporter in makeSong and
 * enters the pool by add; events already in Kel form come in through takeResources instead. For
 * generation, makeEvents shifts each song's events by its start and puts them into the file's
 * tracks, with the banks as chunks. Where no level conversion is due, addEventEnds reports the
 * same shifted times without making copies. Ids and the reporter, which may be null, come from the
 * shared registry.
 */
#include "kelforge/KelResourceMakerVorsyn.h"

#include <algorithm>

#include "kelforge/DlsBank.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelGenerationPasses.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelSmfImporter.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelforgedecoders/XmfFile.h"
#include "kelforgelevels/MidiLevelConversion.h"
#include "kelmodel/KelChunkDLS.h"

namespace kel::forge {

namespace {

using kel::model::KelEvent;

constexpr int kMidi = static_cast<int>(KelLayoutType::Midi);
constexpr int kAacFormat = 7;
constexpr int kAacWaveSetting = 2;

// A Wave entry whose data is not KelDataAudio does not count, because the cast gives null; an
// empty pool gives false.
bool holdsAac(const KelResourcePool& pool) {
    return std::ranges::any_of(pool, [](const auto& item) {
        const auto* audio = dynamic_cast<const KelDataAudio*>(item.second->data.get());
        return item.second->type == static_cast<int>(KelLayoutType::Wave) && audio &&
               audio->format == kAacFormat;
    });
}

// XMF files are taken from format 5.30 on.
bool takesXmf(const KelWorkspaceSettings& settings) {
    // The major number decides first: 6.0 passes although its minor is below 30, while 5.29 does
    // not.
    return settings.majorVersion > 5 || (settings.majorVersion == 5 && settings.minorVersion >= 30);
}

// This does not look at kDataSet, so callers test that flag themselves to tell a copy from newly
// placed data.
bool isCopyRequest(const KelPlacementRecord& record) {
    return (record.flags & KelPlacementRecord::kIdSet) && (record.flags & KelPlacementRecord::kTypeSet) &&
           record.type == kMidi;
}

// The level tables to convert content of one level version into a target version;
// nullptr pairs when nothing is converted.
std::pair<const levels::MidiLevelTable*, const levels::MidiLevelTable*> levelTables(int levelMajor,
                                                                                    int levelMinor,
                                                                                    int targetMajor,
                                                                                    int targetMinor) {
    // Both pointers are set or both are null, so callers need to test only the first. A level 3
    // song is converted for 2.0 but not for 2.1, and a target of 4 or above converts nothing.
    if (levelMajor == 3 && targetMajor == 2 && targetMinor != 1)
        return {&levels::midiLevelsKel2x(), &levels::midiLevelsKel11()};
    // Songs of level 2 come from takeResources, which stores the settings' version unchanged;
    // makeSong records only 3 or 4.
    if (levelMajor == 2 && levelMinor != 1 && targetMajor == 3)
        return {&levels::midiLevelsKel11(), &levels::midiLevelsKel2x()};
    return {nullptr, nullptr};
}

// An imported event in the form the generated files write: a 3-byte note (which plays at
// velocity 63 without octave shift) becomes the same note in 4 bytes; any other event is
// kept as it is. kind is the event's type.
std::unique_ptr<KelEvent> writtenForm(std::unique_ptr<KelEvent> event, int kind) {
    // kind decides the static_cast below, so it must be the event's own type.
    if (kind != KelEvent::kTypeNote) return event;
    const auto& note = static_cast<const kel::model::KelEventNote&>(*event);
    if (note.isFourByteForm() || note.getOctaveShift() != 0) return event;
    // The four-byte note starts out blank and is filled field by field; a field left out here
    // would be lost from the song.
    auto copy = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
    copy->setChannel(note.getChannel());
    copy->setKey(note.getKey());
    copy->setGate(note.getGate());
    copy->setVelocity(note.getVelocity());
    copy->setDeltaTime(note.getDeltaTime());
    copy->setOffset(note.getOffset());
    copy->setTime(note.getTime());
    return copy;
}

}  // namespace

const std::vector<int>& KelResourceMakerVorsyn::eventKinds() {
    // Built on the first call and shared by reference afterwards.
    static const std::vector<int> kinds = {5, 1, 6, 7, 38, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20, 21, 22, 23};
    return kinds;
}

// Tests run from cheap to costly: the flags, then the MIDI header, then a full XMF parse. A record
// without data passes only as a copy request.
bool KelResourceMakerVorsyn::accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) {
    if ((record.flags & KelPlacementRecord::kTypeSet) && record.type != kMidi) return false;
    if (!(record.flags & KelPlacementRecord::kDataSet)) return isCopyRequest(record);
    // Only the header is examined, so a file with damaged tracks is accepted here and fails later,
    // when makeSong converts it.
    if (KelSmfImporter::isMidiFile(record.data)) return true;
    if (!takesXmf(settings) || !XmfFile::isXmf(record.data)) return false;
    // An XMF without songs would make nothing.
    XmfFile xmf;
    return xmf.parse(record.data) && xmf.countNodes() > 0;
}

// Renumbers the bank in place and mirrors the new numbers into the lookup map that the importer
// uses. Whatever entries the call added are mirrored even when it returns false, and a key already
// in the map takes the later bank's number.
bool KelResourceMakerVorsyn::findInstrumentList(std::vector<std::uint8_t>& bank, RenumberMap& renumberMap) {
    // Marks where this bank's entries begin: if earlier banks left 3 entries, the loop below
    // starts at index 3.
    const std::size_t before = renumberMap.numbering.entries.size();
    const bool numbered = renumberDlsInstruments(bank, renumberMap.numbering);
    const auto& entries = renumberMap.numbering.entries;
    for (std::size_t i = before; i < entries.size(); ++i) {
        // The importer looks these numbers up at each program change and splits them into a Kel
        // bank and program: 70 becomes bank 7, program 6.
        const DlsLocale& from = entries[i].source;
        renumberMap
            .instruments[KelSmfImporter::instrumentKey(from.bankMsb, from.bankLsb, from.program, from.drum)] =
            entries[i].number;
    }
    return numbered;
}

// Handles a copy, a MIDI file or an XMF, in that order. Refusals over AAC or an overlong wave are
// only reported and return normally, leaving newIds as it was; data of neither form throws.
void KelResourceMakerVorsyn::insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                            KelWorkspaceSettings& settings,
                                            std::vector<std::uint32_t>& newIds) {
    ModelReporter* reporter = m_registry.reporter();
    // Copies are settled before the AAC test, so that test does not apply to them.
    if (isCopyRequest(record) && !(record.flags & KelPlacementRecord::kDataSet)) {
        duplicateEntry(pool, record.id, {kMidi}, m_registry, newIds);
        return;
    }
    // Either condition is enough: the AAC setting refuses a song even when the pool is still
    // empty.
    if (holdsAac(pool) || settings.waveFormat == kAacWaveSetting) {
        if (reporter) reporter->notify(msg::kAacAlone, modelText(msg::kAacAlone));
        return;
    }

    if (KelSmfImporter::isMidiFile(record.data)) {
        // A plain MIDI file brings no banks and no renumbering. The importer calls dataRead, if
        // set, once the messages are read out and before it builds events.
        add(pool, makeSong(record, settings, record.data, {}, {}, record.dataRead), newIds);
        return;
    }

    XmfFile xmf;
    // The order of the tests matters: nodes are counted only after parse has succeeded.
    if (!takesXmf(settings) || !XmfFile::isXmf(record.data) ||
        !xmf.parse(kel::base::SharedBytes(record.data)) || xmf.countNodes() == 0)
        throw KelModelError(msg::kNoContent);
    // The banks as first read share the file's copy; only the numbered ones are copies of their own.
    for (const XmfItem& item : xmf.dlsItems()) {
        // A bank that does not parse is let through; only a parsed one with an overlong wave ends
        // the import. All banks are tested before the first song is made.
        DlsBank bank(item.block);
        if (bank.parse() && !bank.wavesWithinLimit()) {
            if (reporter) reporter->notify(msg::kDlsWaveTooLong, modelText(msg::kDlsWaveTooLong));
            return;
        }
    }
    // Every song is made before any goes into the pool: a song that fails leaves no others behind.
    std::vector<std::unique_ptr<KelResourceInfo>> songs;
    // The walk depends on the position kept inside xmf, so the order of calls must stay: a song's
    // child banks are visited first, then its data is fetched, then nextMidiNode moves on.
    xmf.firstNode();
    do {
        // Made anew for each song, so that one song's instrument numbers never reach the program
        // changes of the next.
        RenumberMap renumberMap;
        std::vector<std::unique_ptr<KelDlsEntry>> banks;
        if (xmf.firstChild()) {
            do {
                auto dls = std::make_unique<KelDlsEntry>();
                // Banks from an XMF carry 1 in flag and exportable, while those takeResources
                // reads from chunks carry 0.
                dls->flag = 1;
                xmf.getNodeName(dls->name);
                xmf.getCurrentData(dls->data);
                // The instruments of all the song's banks are numbered on from 0.
                if (!findInstrumentList(dls->data, renumberMap) && reporter)
                    reporter->log(msg::kDlsNotNumbered, formatModelText(msg::kDlsNotNumbered, dls->name));
                // Keeps the bank as it was before renumbering; makeEvents writes the renumbered
                // one in data.
                dls->loadedData = KelRawData(xmf.currentBank()->block);
                dls->exportable = 1;
                dls->presetId = -1;
                banks.push_back(std::move(dls));
            } while (xmf.nextNode());
        }
        Bytes smf;
        xmf.getNodeData(smf);
        songs.push_back(makeSong(record, settings, smf, std::move(banks), renumberMap));
    } while (xmf.nextMidiNode());
    for (auto& song : songs) add(pool, std::move(song), newIds);
}

void KelResourceMakerVorsyn::add(KelResourcePool& pool, std::unique_ptr<KelResourceInfo> entry,
                                 std::vector<std::uint32_t>& newIds) {
    entry->id = m_registry.nextResourceId();
    // Copied out first, because entry is null once it has been moved into the pool.
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
    newIds.push_back(id);
}

std::unique_ptr<KelResourceInfo> KelResourceMakerVorsyn::makeSong(
    const KelPlacementRecord& record, const KelWorkspaceSettings& settings, SmfBytes smf,
    std::vector<std::unique_ptr<KelDlsEntry>> banks, const RenumberMap& renumberMap,
    const std::function<void()>& smfRead) {
    // Builds a complete entry without touching the pool; a failed conversion throws before a
    // default name's number is drawn.
    ModelReporter* reporter = m_registry.reporter();
    auto data = std::make_unique<KelDataVorsyn>();
    data->dlsEntries = std::move(banks);
    KelSmfImporter importer;
    std::string warnings;
    const std::int32_t duration =
        importer.convert(smf, data->beatsPerMeasure, data->tracks, settings.majorVersion,
                         settings.minorVersion, warnings, renumberMap.instruments, smfRead);
    // Counts one filler for every full 255 ticks of a delta, so a delta of 600 counts two, and
    // throws when the song needs too many.
    KelSmfImporter::checkFillers(data->tracks);
    if (!warnings.empty() && reporter)
        reporter->notify(msg::kSmfConversionWarnings, formatModelText(msg::kSmfConversionWarnings, warnings));
    data->normalizeCuePoints();
    // Settings of major 2 are recorded as level 3 too, which is why makeEvents converts such a
    // song when it generates a 2.0 file.
    data->majorVersion = settings.majorVersion >= 4 ? 4 : 3;
    data->minorVersion = 0;

    auto entry = std::make_unique<KelResourceInfo>();
    entry->type = kMidi;
    entry->channel = 0;
    // nextName is called only when the record has no name, so named songs use up no number.
    entry->name = (record.flags & KelPlacementRecord::kNameSet)
                      ? record.name
                      : formatModelText(msg::kVorsynName, std::to_string(nextName()));
    // The song lasts until its last event has played, as an import of the file it makes measures
    // it: the time of the last event alone would let what follows start over its last notes, and
    // the song would come back longer from its own Kel file.
    std::uint64_t played = static_cast<std::uint64_t>(std::max(duration, 0));
    // If the last note starts at 1000 ms and lasts 500, the importer returns 1000 and this loop
    // raises the length to 1500. Sums are taken in 64 bits so that they cannot wrap before the cap
    // below.
    for (const auto& track : data->tracks)
        for (const auto& event : track)
            if (event->getType() != KelEvent::kTypeFiller && event->getType() != KelEvent::kTypeEndOfTrack)
                played =
                    std::max<std::uint64_t>(played, std::uint64_t{event->getTime()} + event->getDuration());
    entry->length = static_cast<std::uint32_t>(std::min<std::uint64_t>(played, UINT32_MAX));
    entry->lead = static_cast<std::uint32_t>(data->getDecodeTimeMs());
    entry->data = std::move(data);
    return entry;
}

// Appends every Midi entry of the row to the file. When the registry says events are handed over,
// they are moved out and the songs' tracks end up empty, so the same entries cannot be generated
// again; otherwise the songs keep their events and the file gets clones.
void KelResourceMakerVorsyn::makeEvents(const std::vector<const KelResourceInfo*>& row,
                                        const KelWorkspaceSettings& settings, kel::model::KelFile& kelFile) {
    for (const KelResourceInfo* entry : row) {
        if (entry->type != kMidi) continue;
        auto* data = dynamic_cast<KelDataVorsyn*>(entry->data.get());
        if (!data) continue;
        const bool handOver = m_registry.eventsHandedOver();
        const auto [from, to] =
            levelTables(data->majorVersion, data->minorVersion, settings.majorVersion, settings.minorVersion);
        // Without levels to convert, the copies go straight into the file's tracks.
        kel::model::KelTrackList scratch(from ? data->tracks.size() : 0);
        // Tracks are only ever added here, so those filled by earlier songs keep their events. For
        // a converted song this waits until the conversion is done.
        if (!from && kelFile.tracks.size() < data->tracks.size()) kelFile.tracks.resize(data->tracks.size());
        for (std::size_t t = 0; t < data->tracks.size(); ++t) {
            // The reference holds throughout the loop, because neither list of tracks is resized
            // inside it.
            kel::model::KelTrack& copies = from ? scratch[t] : kelFile.tracks[t];
            // The first song of a track hands its list over whole: no second list of the track.
            if (handOver && copies.empty()) {
                // The swap leaves the song with the empty list, so nothing more has to be cleared.
                copies.swap(data->tracks[t]);
                std::erase_if(copies, [](const std::unique_ptr<KelEvent>& event) {
                    // End markers and fillers belong to the writer, which places them anew.
                    const int kind = event->getType();
                    return kind == KelEvent::kTypeEndOfTrack || kind == KelEvent::kTypeFiller;
                });
                // An event 250 ms into a song placed at 1000 ms gets the time 1250.
                for (auto& event : copies) event->setTime(entry->start + event->getTime());
                // With room for the end marker the writer's passes add.
                if (copies.capacity() == copies.size()) copies.reserve(copies.size() + 1);
                continue;
            }
            // With room for the end marker the writer's passes add: a list grown for it alone
            // would be copied whole into one twice its size.
            const std::size_t needed = copies.size() + data->tracks[t].size() + 1;
            // Growing to at least double keeps many short songs on one track from copying the list
            // each time: with room for 1000 and 1001 needed, 2000 are reserved.
            if (copies.capacity() < needed) copies.reserve(std::max(needed, 2 * copies.capacity()));
            for (auto& event : data->tracks[t]) {
                // End markers and fillers belong to the writer, which places them anew.
                const int kind = event->getType();
                if (kind == KelEvent::kTypeEndOfTrack || kind == KelEvent::kTypeFiller) continue;
                // Must be read before the next line, which may move the event away and leave a
                // null pointer.
                const std::uint32_t time = entry->start + event->getTime();
                auto copy = handOver ? std::move(event) : event->clone();
                copy->setTime(time);
                copies.push_back(std::move(copy));
            }
            // What was handed over leaves the song, and its list with it.
            if (handOver) kel::model::KelTrack().swap(data->tracks[t]);
        }
        if (from) {
            std::string warnings;
            // Works on this song's copies alone, so events that earlier songs put into the file
            // are not converted along with them.
            levels::convertMidiLevels(scratch, *from, *to, warnings);
            if (!warnings.empty() && m_registry.reporter())
                m_registry.reporter()->notify(msg::kLevelConversionWarnings,
                                              formatModelText(msg::kLevelConversionWarnings, warnings));
        }
        // For a song without conversion scratch is empty, and neither this line nor the loop below
        // does anything.
        if (kelFile.tracks.size() < scratch.size()) kelFile.tracks.resize(scratch.size());
        for (std::size_t t = 0; t < scratch.size(); ++t)
            std::ranges::move(scratch[t], std::back_inserter(kelFile.tracks[t]));
        for (const auto& dls : data->dlsEntries)
            kelFile.chunks.push_back(std::make_unique<kel::model::KelChunkDLS>(dls->data));
    }
}

bool KelResourceMakerVorsyn::addEventEnds(const std::vector<const KelResourceInfo*>& row,
                                          const KelWorkspaceSettings& settings, kel::model::KelFile&,
                                          KelEventEnds& ends) {
    // Levels converted change the copies, and the conversion may notify: those songs are made.
    for (const KelResourceInfo* entry : row) {
        // The whole row is checked before the first event is added, so a false return leaves ends
        // untouched.
        const auto* data =
            entry->type == kMidi ? dynamic_cast<const KelDataVorsyn*>(entry->data.get()) : nullptr;
        if (data &&
            levelTables(data->majorVersion, data->minorVersion, settings.majorVersion, settings.minorVersion)
                .first)
            return false;
    }
    // Otherwise each copy is its song's event moved by the song's start.
    for (const KelResourceInfo* entry : row) {
        if (entry->type != kMidi) continue;
        const auto* data = dynamic_cast<const KelDataVorsyn*>(entry->data.get());
        if (!data) continue;
        for (std::size_t t = 0; t < data->tracks.size(); ++t)
            for (const auto& event : data->tracks[t]) ends.add(t, *event, entry->start + event->getTime());
    }
    return true;
}

void KelResourceMakerVorsyn::makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack,
                                           std::uint32_t totalMs, KelWorkspaceSettings& settings,
                                           const kel::model::KelChunkList& chunks) {
    // The caller keeps its events: takeResources consumes what it is given, so it gets clones,
    // track for track.
    kel::model::KelTrackList copies(eventsByTrack.size());
    for (std::size_t t = 0; t < eventsByTrack.size(); ++t) {
        copies[t].reserve(eventsByTrack[t].size());
        for (const KelEvent* event : eventsByTrack[t]) copies[t].push_back(event->clone());
    }
    takeResources(pool, copies, totalMs, settings, chunks);
}

void KelResourceMakerVorsyn::takeResources(KelResourcePool& pool, kel::model::KelTrackList& events,
                                           std::uint32_t, KelWorkspaceSettings& settings,
                                           const kel::model::KelChunkList& chunks) {
    // Gathers the events of all tracks into one song, moving each out of the caller's lists and
    // leaving null pointers there. With no events at all, or none that is a note, the pool stays
    // unchanged, but the events are consumed all the same.
    std::unique_ptr<KelResourceInfo> entry;
    KelDataVorsyn* data = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool sawNote = false;
    bool sawCue = false;
    for (std::size_t t = 0; t < events.size(); ++t) {
        for (auto& event : events[t]) {
            const int kind = event->getType();
            const std::uint64_t time = event->getTime();
            const std::uint64_t finish = time + event->getDuration();
            // The entry is made at the first event found, so data is non-null whenever entry is.
            if (!entry) {
                entry = std::make_unique<KelResourceInfo>();
                entry->type = kMidi;
                entry->channel = 0;
                entry->placed = true;
                auto made = std::make_unique<KelDataVorsyn>();
                made->tracks.resize(events.size());
                made->majorVersion = settings.majorVersion;
                made->minorVersion = settings.minorVersion;
                data = made.get();
                entry->data = std::move(made);
                entry->lead = static_cast<std::uint32_t>(data->getDecodeTimeMs());
                // The first event sets both bounds; had start been compared with its initial 0, it
                // could never rise above 0.
                start = time;
                end = finish;
            } else {
                start = std::min(start, time);
                end = std::max(end, finish);
            }
            sawNote = sawNote || kind == KelEvent::kTypeNote;
            sawCue = sawCue || kind == KelEvent::kTypeCuePoint;
            // Reserved once for the whole track; a track without events allocates nothing.
            if (data->tracks[t].empty()) data->tracks[t].reserve(events[t].size());
            data->tracks[t].push_back(writtenForm(std::move(event), kind));
        }
    }
    if (!entry) return;
    // Dropped before a name number or a resource id is drawn, so neither is used up.
    if (!sawNote) {
        if (m_registry.reporter())
            m_registry.reporter()->log(msg::kMidiWithoutNotes, modelText(msg::kMidiWithoutNotes));
        return;
    }
    entry->name = formatModelText(msg::kVorsynName, std::to_string(nextName()));
    // Makes times relative to the earliest event; makeEvents adds the start back. Events at 500
    // and 800, the second lasting 200 ms, become 0 and 300, with start 500, end 1000 and length
    // 500.
    if (start != 0)
        for (auto& track : data->tracks)
            for (auto& event : track) event->setTime(static_cast<std::uint32_t>(event->getTime() - start));
    entry->start = static_cast<std::uint32_t>(start);
    entry->end = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX));
    // Cannot go below zero, since end is never less than start.
    entry->length = entry->end - entry->start;
    // Without cue points there is nothing to normalise: the walk over the song is saved.
    if (sawCue) data->normalizeCuePoints();
    int dlsNumber = 1;
    for (const auto& chunk : chunks) {
        if (chunk->getType() != kel::model::KelChunk::kTypeDLS) continue;
        auto dls = std::make_unique<KelDlsEntry>();
        dls->flag = 0;
        // Only DLS chunks advance the number, so the first of them is #1 whatever chunks precede
        // it.
        dls->name = "Default DLS filename #" + std::to_string(dlsNumber++);
        static_cast<const kel::model::KelChunkDLS&>(*chunk).getBankData(dls->data);
        // Nothing is renumbered on this path, so both copies start out the same.
        dls->loadedData = dls->data;
        dls->exportable = 0;
        dls->presetId = -1;
        data->dlsEntries.push_back(std::move(dls));
    }
    entry->id = m_registry.nextResourceId();
    // Saved before the move, as in add, but no list of new ids is filled here.
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
}

}  // namespace kel::forge
