/*
 * Keeps workspace entries placed on tracks, and keeps the settings, the tempo map and the search
 * data in step with them. Entries are owned by m_pool or m_removedStore, while the tracks hold
 * plain pointers sorted by start. Adding a placement extends the search data that is already
 * built, and erasing one drops the runs, which runsOf builds again when asked. The version text
 * reaches the settings through applyVersion. The leading song's timings reach the tempo map
 * through rebuildTempoList, and the snap methods depend on that map.
 */
#include "kelforge/KelLayout.h"

#include <algorithm>
#include <cctype>

#include "kelforge/KelDataVorsyn.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelEventTiming.h"

namespace kel::forge {

namespace {

// Indexed by type: type 2 has four channels and the others one, which makes 13 tracks in the
// constructor.
constexpr std::int32_t kChannelsOfType[] = {1, 1, 4, 1, 1, 1, 1, 1, 1, 1};

// An entry of these types stands in two tracks at once, its own and m_visualTrack, so every insert
// and erase has to treat both.
bool isVisual(int type) {
    return type == static_cast<int>(KelLayoutType::Image) ||
           type == static_cast<int>(KelLayoutType::AnimationFrame);
}

// Adds [from, to) to disjoint runs, merging it with the runs it meets.
void addRun(std::map<std::int64_t, std::int64_t>& runs, std::int64_t from, std::int64_t to) {
    if (from >= to) return;
    // Runs that only touch are merged too. With 0-10 and 20-30 present, adding 10-20 steps back to
    // the first run, swallows both and leaves the single run 0-30.
    auto it = runs.upper_bound(from);
    if (it != runs.begin() && std::prev(it)->second >= from) {
        --it;
        from = it->first;
    }
    while (it != runs.end() && it->first <= to) {
        to = std::max(to, it->second);
        it = runs.erase(it);
    }
    runs.emplace_hint(it, from, to);
}

// The spans of starts a placement forbids to every entry with a length (and a lead).
void addSpans(std::map<std::int64_t, std::int64_t>& runs, const KelResourceInfo& p, bool withLeads) {
    addRun(runs, p.start, p.end);
    // An entry at 100 with a lead of 30 also forbids the starts 71 to 100. With a lead longer than
    // the start, as 30 at 20, the span is 1 to 20, so 0 stays free.
    if (withLeads && p.lead > 0 && p.type != static_cast<int>(KelLayoutType::AnimationFrame))
        addRun(runs, std::int64_t{p.start > p.lead ? p.start - p.lead : 0} + 1, std::int64_t{p.start} + 1);
}

// The decimal number of the leading digits of two characters.
int twoDigits(const std::string& text, std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 2 && i < text.size(); ++i) {
        // Reading stops at the first other character, so "3a" gives 3 and an empty text gives 0.
        // The cast is needed because isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// The copy names the entry's data by plain pointer and does not own it, so it is of use only while
// that data object lives.
KelResourceCopy KelResourceCopy::of(const KelResourceInfo& entry) {
    KelResourceCopy copy;
    copy.id = entry.id;
    copy.linkedId = entry.linkedId;
    copy.name = entry.name;
    copy.type = entry.type;
    copy.channel = entry.channel;
    copy.start = entry.start;
    copy.end = entry.end;
    copy.length = entry.length;
    copy.lead = entry.lead;
    copy.placed = entry.placed;
    copy.data = entry.data.get();
    return copy;
}

// Everything but the data goes back; the entry keeps the data object it has.
void KelResourceCopy::writeTo(KelResourceInfo& entry) const {
    entry.id = id;
    entry.linkedId = linkedId;
    entry.name = name;
    entry.type = type;
    entry.channel = channel;
    entry.start = start;
    entry.end = end;
    entry.length = length;
    entry.lead = lead;
    entry.placed = placed;
}

namespace {

// One comparison serves both overloads below, copy against copy and copy against entry. The data
// pointer is left out, so entries with equal fields and different data count as the same.
template <typename A, typename B>
bool sameEntryFields(const A& a, const B& o) {
    return a.id == o.id && a.linkedId == o.linkedId && a.name == o.name && a.type == o.type &&
           a.channel == o.channel && a.start == o.start && a.end == o.end && a.length == o.length &&
           a.lead == o.lead && a.placed == o.placed;
}

}  // namespace

bool KelResourceCopy::sameFields(const KelResourceCopy& o) const {
    return sameEntryFields(*this, o);
}

bool KelResourceCopy::sameFields(const KelResourceInfo& entry) const {
    return sameEntryFields(*this, entry);
}

// The settings are kept by address and must outlive the layout: even the destructor writes to
// them, through clear and applyVersion.
KelLayout::KelLayout(KelWorkspaceSettings& settings, std::uint32_t contentVersion, KelMakerRegistry& registry,
                     ModelReporter* reporter)
    : m_settings(&settings),
      m_registry(registry),
      m_reporter(reporter),
      m_fileProperties(settings.majorVersion, settings.minorVersion),
      m_contentVersion(contentVersion),
      m_tempoMap(48, 125) {
    for (int type = 0; type < 10; ++type) {
        KelTrackType row{type, kChannelsOfType[type], modelText(msg::kFirstTypeLabel + type)};
        m_typeTable.emplace(type, row);
        m_trackTypes.push_back(row);
    }
    // The tracks are made once, here. Clearing the layout empties them but leaves them in the map,
    // so the addresses that m_longest uses as keys stay good.
    for (const KelTrackType& row : m_trackTypes)
        for (int channel = 0; channel < row.channels; ++channel)
            m_tracks.emplace(KelTrackKey{row.type, channel, row.label}, KelLayoutTrack{});
    m_minFrameTime = minFrameTimeFor(settings.majorVersion);
}

KelLayout::~KelLayout() {
    clearHistory();
    clear();
}

void KelLayout::clear() {
    // The history names entries by their data objects: it cannot outlive them.
    m_undoHistory.clear();
    m_redoHistory.clear();
    m_redoOnlyIds.clear();
    m_pool.clear();
    m_removedStore.clear();
    // This puts the version back to its default, and applyVersion must follow so that the settings
    // agree with it.
    m_fileProperties.clear();
    applyVersion();
    // The tracks still point to entries destroyed above. Emptying them is fine because it never
    // follows those pointers, but nothing may read a track before this.
    for (auto& [key, track] : m_tracks) track.clear();
    m_visualTrack.clear();
    m_spareNodes.clear();
    m_longest.clear();
    m_trackIndex.clear();
    m_trackUseCounts.clear();
    m_registry.resetMakers();
    // Comes last because it looks for songs in the tracks and the pool; with both empty, the tempo
    // map stays in its reset state.
    rebuildTempoList();
}

// The ids are appended to what the caller's list already holds, and must be gathered before clear
// destroys the entries. Entries in m_removedStore are destroyed as well but not listed.
void KelLayout::collectResources(std::vector<std::uint32_t>& ids) {
    for (const auto& [id, entry] : m_pool) ids.push_back(id);
    clear();
}

// Looks in the pool only and throws for an unknown id; liveEntry also finds removed entries and
// returns null instead.
KelResourceInfo& KelLayout::findPoolEntry(std::uint32_t id) {
    const auto it = m_pool.find(id);
    if (it == m_pool.end()) throw KelModelError(msg::kNoPoolEntry, std::to_string(id));
    return *it->second;
}

const std::string& KelLayout::getTypeLabel(int type) const {
    // A static empty string lets an unknown type return a reference that stays valid.
    static const std::string none;
    const auto it = m_typeTable.find(type);
    return it == m_typeTable.end() ? none : it->second.label;
}

int KelLayout::getTypeCounter(int type) const {
    const auto it = m_typeTable.find(type);
    return it == m_typeTable.end() ? 0 : it->second.channels;
}

KelTrackKey KelLayout::trackKeyOf(const KelResourceInfo& entry) const {
    return {entry.type, entry.channel, getTypeLabel(entry.type)};
}

KelTrackKey KelLayout::trackKeyOf(const KelResourceCopy& entry) const {
    return {entry.type, entry.channel, getTypeLabel(entry.type)};
}

// Types 7 and 8 share one name, so a name does not lead back to a single type. Outside 0 to 9 the
// result is null, which callers have to check.
const char* KelLayout::typeName(int type) {
    static const char* const kNames[] = {"MIDI", "Image",   "Wave",      "Text",      "Wipe",
                                         "LED",  "Vibrate", "Animation", "Animation", "Loops"};
    return type >= 0 && type < 10 ? kNames[type] : nullptr;
}

void KelLayout::setFileProperties(const KelFileProperties& properties) {
    m_fileProperties = properties;
    applyVersion();
}

// The major number is read from the first two characters and the minor from the last two: "0301"
// gives 3 and 1. A single character serves as both, and an empty text gives 0 and 0.
void KelLayout::versionNumbers(const std::string& text, int& major, int& minor) {
    major = twoDigits(text, 0);
    minor = twoDigits(text, text.size() >= 2 ? text.size() - 2 : 0);
}

void KelLayout::applyVersion() {
    const std::string& version = m_fileProperties.version;
    versionNumbers(version, m_settings->majorVersion, m_settings->minorVersion);
    const int kind = m_fileProperties.waveFormat;
    // Any format other than 0, 1 or 2 reaches the settings as -1, while the file properties keep
    // the value they had.
    m_settings->waveFormat = kind >= 0 && kind <= 2 ? kind : -1;
    // Must follow versionNumbers, since the library is looked up by the numbers just stored.
    selectEngineLibrary();
}

void KelLayout::selectEngineLibrary() {
    // When no library is found for the version, the one chosen earlier stays.
    if (const char* library =
            KelWorkspaceSettings::findEngineLibrary(m_settings->majorVersion, m_settings->minorVersion))
        m_settings->engineLibrary = library;
}

void KelLayout::selectFormatVersion(const FormatVersionDialog& dialog) {
    if (m_settings->showVersionDialog && dialog) dialog(*m_settings, m_fileProperties);
    // Runs with or without the dialog. The version text decides: major and minor numbers set
    // directly in the settings are overwritten from it.
    applyVersion();
}

const KelLayoutTrack* KelLayout::trackOf(const KelTrackKey& key) const {
    const auto it = m_tracks.find(key);
    return it == m_tracks.end() ? nullptr : &it->second;
}

KelResourceInfo* KelLayout::liveEntry(std::uint32_t id) {
    if (const auto it = m_pool.find(id); it != m_pool.end()) return it->second.get();
    if (const auto it = m_removedStore.find(id); it != m_removedStore.end()) return it->second.get();
    return nullptr;
}

// Puts the entry in its track, and in m_visualTrack for visual types, then widens the search data
// of each. The placed flag is not set here, though removePlacement clears it.
void KelLayout::addPlacement(KelResourceInfo& entry) {
    const auto track = m_tracks.find(trackKeyOf(entry));
    if (track == m_tracks.end()) return;  // placement refuses entries without a track
    for (KelLayoutTrack* placed : {&track->second, isVisual(entry.type) ? &m_visualTrack : nullptr}) {
        if (!placed) continue;
        insertPlacement(*placed, entry);
        auto& longest = m_longest[placed];
        // Taking the smaller of start and end gives length 0 to an entry whose end lies before its
        // start, instead of a difference below zero.
        longest = std::max(longest, entry.end - std::min(entry.start, entry.end));
        TrackIndex& index = indexOf(*placed);
        index.longestLead = std::max(index.longestLead, entry.lead);
        // Runs not built yet are left alone; runsOf will include this entry when it builds them
        // from the track.
        if (index.occupied) addSpans(*index.occupied, entry, false);
        if (index.withLeads) addSpans(*index.withLeads, entry, true);
    }
    // An entry outside the pool joins it (entries not in the store are pool entries).
    const auto stored = m_removedStore.find(entry.id);
    if (stored != m_removedStore.end()) {
        // Only ownership moves. The entry stays at its address, so the pointers just put in the
        // tracks remain valid.
        m_pool.emplace(entry.id, std::move(stored->second));
        m_removedStore.erase(stored);
    }
}

void KelLayout::insertPlacement(KelLayoutTrack& track, KelResourceInfo& entry) {
    // Among equal starts the newest goes last, where a plain insert puts it; a placement after
    // the track's last one goes straight to the end.
    const bool last = track.empty() || std::prev(track.end())->first <= entry.start;
    if (m_spareNodes.empty()) {
        if (last)
            track.emplace_hint(track.end(), entry.start, &entry);
        else
            track.emplace(entry.start, &entry);
        return;
    }
    // A node saved by erasePlacement is used again, which spares an allocation. Its key can be
    // changed only while it is outside a map, and both key and pointer still describe the old
    // placement.
    KelLayoutTrack::node_type node = std::move(m_spareNodes.back());
    m_spareNodes.pop_back();
    node.key() = entry.start;
    node.mapped() = &entry;
    if (last)
        track.insert(track.end(), std::move(node));
    else
        track.insert(std::move(node));
}

// To be called after the lead of a placed entry has changed. The occupied runs do not depend on
// leads and stay.
void KelLayout::leadChanged(const KelResourceInfo& entry) {
    if (!entry.placed) return;
    const KelLayoutTrack* track = trackOf(trackKeyOf(entry));
    for (const KelLayoutTrack* placed :
         {track, isVisual(entry.type) ? &m_visualTrack : static_cast<const KelLayoutTrack*>(nullptr)}) {
        if (!placed) continue;
        TrackIndex& index = indexOf(*placed);
        // This is an upper bound that does not shrink: after a lead goes from 40 to 10 it still
        // says 40.
        index.longestLead = std::max(index.longestLead, entry.lead);
        // The old lead's span may be merged with others and cannot be cut out, so the runs are
        // built anew.
        index.withLeads.reset();
    }
}

// Builds the runs on first request and keeps them until an erase or a lead change drops them. The
// returned reference should not be held across such a change.
const KelLayout::TrackIndex::Runs& KelLayout::runsOf(const KelLayoutTrack& track, bool withLeads) const {
    TrackIndex& index = indexOf(track);
    std::optional<TrackIndex::Runs>& runs = withLeads ? index.withLeads : index.occupied;
    if (!runs) {
        runs.emplace();
        for (const auto& [start, p] : track) {
            ++m_fitSearchSteps;
            addSpans(*runs, *p, withLeads);
        }
    }
    return *runs;
}

// Returns the erased entry, or null if the id is not in the track. The second search covers an
// entry whose given start lies after the key it was stored under.
KelResourceInfo* KelLayout::erasePlacement(KelLayoutTrack& track, std::uint32_t id, std::uint32_t start) {
    // The node of id, looked for from start on first and then through the whole track.
    auto it = track.lower_bound(start);
    while (it != track.end() && it->second->id != id) ++it;
    if (it == track.end()) {
        it = track.begin();
        while (it != track.end() && it->second->id != id) ++it;
        if (it == track.end()) return nullptr;
    }
    KelResourceInfo* entry = it->second;
    m_spareNodes.push_back(track.extract(it));
    TrackIndex& index = indexOf(track);
    // A merged run does not tell which entry covered what: 0-10 and 5-15 are kept as 0-15, and
    // removing the first must leave 5-15. The longest length and lead stay as upper bounds.
    index.occupied.reset();
    index.withLeads.reset();
    return entry;
}

// The copy only tells where to look; the placed flag is cleared on the live entry that the track
// points to.
void KelLayout::removePlacement(const KelResourceCopy& entry) {
    const auto track = m_tracks.find(trackKeyOf(entry));
    if (track != m_tracks.end())
        if (KelResourceInfo* found = erasePlacement(track->second, entry.id, entry.start))
            found->placed = false;
    if (isVisual(entry.type)) erasePlacement(m_visualTrack, entry.id, entry.start);
}

void KelLayout::removePlacement(const KelResourceInfo& entry) {
    // The fields are read before the erase, which may clear the entry's own placed flag.
    const std::uint32_t id = entry.id;
    const std::uint32_t start = entry.start;
    const int type = entry.type;
    const auto track = m_tracks.find(trackKeyOf(entry));
    if (track != m_tracks.end())
        if (KelResourceInfo* found = erasePlacement(track->second, id, start)) found->placed = false;
    if (isVisual(type)) erasePlacement(m_visualTrack, id, start);
}

// Reports a track only when its count goes from 0 to 1; further uses just raise the count.
void KelLayout::raiseUse(const KelTrackKey& key, KelLayoutOutputs& out) {
    if (++m_trackUseCounts[key] == 1) out.usedTracks.push_back(key);
}

void KelLayout::lowerUse(const KelTrackKey& key, KelLayoutOutputs& out) {
    const auto it = m_trackUseCounts.find(key);
    // A track without a count is ignored, so the count cannot fall below zero.
    if (it == m_trackUseCounts.end() || it->second == 0) return;
    if (--it->second == 0) {
        out.emptiedTracks.push_back(key);
        // With the count gone, the next raiseUse starts from 0 and reports the track as used
        // again.
        m_trackUseCounts.erase(it);
    }
}

void KelLayout::rebuildTempoList() {
    rebuildTempoList(nullptr);
}

void KelLayout::rebuildTempoList(const KelResourceCopy* pending) {
    m_tempoMap.reset();
    // The song with the lowest id leads. Placed songs stand in the song track, so only
    // that track and the song about to be placed are looked at, not the whole pool.
    constexpr int kMidi = static_cast<int>(KelLayoutType::Midi);
    const KelResourceInfo* first = nullptr;
    std::uint32_t start = 0;
    if (const KelLayoutTrack* songs = trackOf({kMidi, 0, {}})) {
        for (const auto& [at, entry] : *songs) {
            if (entry->placed && (!first || entry->id < first->id)) {
                first = entry;
                start = entry->start;
            }
        }
    }
    // With song 3 placed, a pending song 2 takes the lead and a pending song 4 does not. On equal
    // ids the pending one wins, so that a song being moved counts with its new start.
    if (pending && (!first || pending->id <= first->id)) {
        const auto it = m_pool.find(pending->id);
        if (it != m_pool.end() && it->second->type == kMidi) {
            first = it->second.get();
            start = pending->start;
        }
    }
    // Null data or data of another class gives null here, and the tempo map then stays reset.
    const auto* song = first ? dynamic_cast<const KelDataVorsyn*>(first->data.get()) : nullptr;
    if (!song) return;
    std::vector<SongTiming> worked;
    const std::vector<SongTiming>* rows = &worked;
    if (m_keepSongTimings) {
        // Kept timings are matched by song object and id only. Changes to the song's events are
        // not noticed until keepSongTimings is called again, which drops them for either value.
        if (m_keptSong != song || m_keptSongId != first->id) {
            m_keptSong = song;
            m_keptSongId = first->id;
            m_keptSongTimings = songTimings(*song);
        }
        rows = &m_keptSongTimings;
    } else {
        worked = songTimings(*song);
    }
    for (const SongTiming& timing : *rows) {
        // Song times count from the song's start: a timing at 500 in a song placed at 2000 lands
        // at 2500. The sum is made in 64 bits so that it cannot wrap to a small position before
        // the limit check.
        const std::uint64_t position = std::uint64_t{timing.time} + start;
        if (position >= CTrackChanges_MsPerTick::kNone) continue;
        m_tempoMap.add(static_cast<std::uint32_t>(position), timing.timebase, timing.tempo);
    }
}

void KelLayout::keepSongTimings(bool keep) {
    m_keepSongTimings = keep;
    m_keptSong = nullptr;
    m_keptSongId = 0;
    m_keptSongTimings.clear();
}

std::vector<KelLayout::SongTiming> KelLayout::songTimings(const KelDataVorsyn& song) {
    // A song's events hold their times from its start, as they are written back; an imported
    // song's delta times still count the ticks of the events other makers took, so they are
    // not walked again.
    std::vector<SongTiming> timings;
    // Rows come out track by track and are not sorted: times 0 and 500 in the first track and 200
    // in the second give 0, 500, 200.
    for (const auto& track : song.tracks) {
        for (const auto& event : track) {
            if (event->getType() != kel::model::KelEvent::kTypeTiming) continue;
            const auto& timing = static_cast<const kel::model::KelEventTiming&>(*event);
            timings.push_back({timing.getTime(), timing.getTimebase(), timing.getTempo()});
        }
    }
    return timings;
}

// The grid is the tempo map's, so rebuildTempoList must have run for the current songs first. The
// split by type has to match the one in snapDown.
std::uint32_t KelLayout::snapUp(std::uint32_t t, int type) const {
    return type == static_cast<int>(KelLayoutType::Midi) ? m_tempoMap.snapFirst(t, SnapMode::Up)
                                                         : m_tempoMap.snap(t, SnapMode::Up);
}

std::uint32_t KelLayout::snapDown(std::uint32_t t, int type) const {
    return type == static_cast<int>(KelLayoutType::Midi) ? m_tempoMap.snapFirst(t, SnapMode::Down)
                                                         : m_tempoMap.snap(t, SnapMode::Down);
}

// The properties come before the pool, and a reader has to take them in that order. Entries in
// m_removedStore are not written.
void KelLayout::writeWorkspace(Bytes& out) const {
    m_fileProperties.write(out);
    KelMakerRegistry::writeResourcePool(out, m_pool);
}

}  // namespace kel::forge
