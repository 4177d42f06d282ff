#pragma once
// The timeline of one workspace: the resource pool and the store of removed entries,
// the tracks, the tempo map with its tick grid, placement under the handset timing
// rules, and the undo and redo history of every edit.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kelforge/CTrackChanges_MsPerTick.h"
#include "kelforge/KelFileProperties.h"
#include "kelforge/KelLayoutChange.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelPlacementRecord.h"
#include "kelforge/KelWorkspaceSettings.h"

namespace kel::model {
class KelByteSink;
}

namespace kel::forge {

class KelDataVorsyn;
class ModelReporter;

// One row of the type table.
struct KelTrackType {
    std::int32_t type = 0;
    std::int32_t channels = 0;
    std::string label;
};

// Placements of one track by start time (not owned).
using KelLayoutTrack = std::multimap<std::uint32_t, KelResourceInfo*>;

// Fit modes of fitPlacement.
enum class KelFitMode { Free = 2, KeepStart = 3, KeepEnd = 4 };
// Results of checkPlacement: refused, or the fit mode to use.
inline constexpr int kPlacementRefused = 1;

enum class KeepGroup { No, Yes };

class KelLayout {
public:
    static constexpr std::int64_t kNoFit = -1;
    static constexpr std::uint32_t kMinLength = 20;  // ms, every type but wipes and frames

    // Asks the person for the format version; the GUI shows its dialog here.
    using FormatVersionDialog = std::function<void(KelWorkspaceSettings&, KelFileProperties&)>;

    KelLayout(KelWorkspaceSettings& settings, std::uint32_t contentVersion,
              KelMakerRegistry& registry = KelMakerRegistry::instance(), ModelReporter* reporter = nullptr);
    ~KelLayout();
    KelLayout(const KelLayout&) = delete;
    KelLayout& operator=(const KelLayout&) = delete;

    // Deletes every entry, empties the tracks and the history, resets the file
    // properties, the makers' counters and the tempo map.
    void clear();
    // Appends the pool's ids in ascending order, then clears.
    void collectResources(std::vector<std::uint32_t>& ids);

    KelResourcePool& getResourcePool() { return m_pool; }
    const KelResourcePool& getResourcePool() const { return m_pool; }
    const KelResourcePool& removedStore() const { return m_removedStore; }
    const std::vector<std::uint32_t>& redoOnlyIds() const { return m_redoOnlyIds; }
    KelFileProperties& getFileProperties() { return m_fileProperties; }
    const KelFileProperties& getFileProperties() const { return m_fileProperties; }
    // Raises 69007 for an id that is not in the pool.
    KelResourceInfo& findPoolEntry(std::uint32_t id);
    const std::string& getTypeLabel(int type) const;
    // The channel count of a type; 0 for an unknown type.
    int getTypeCounter(int type) const;
    KelTrackKey trackKeyOf(const KelResourceInfo& entry) const;
    KelTrackKey trackKeyOf(const KelResourceCopy& entry) const;
    // The fixed display name of a type; nullptr for an unknown type.
    static const char* typeName(int type);
    // The steps the fit searches took so far, each a start looked at or a placement read to make
    // the rules: the work a placement costs, counted for the tests and the bench.
    std::uint64_t fitSearchSteps() const { return m_fitSearchSteps; }

    const std::map<KelTrackKey, KelLayoutTrack>& tracks() const { return m_tracks; }
    const KelLayoutTrack& visualTrack() const { return m_visualTrack; }
    const std::map<KelTrackKey, std::uint32_t>& trackUseCounts() const { return m_trackUseCounts; }
    const std::vector<KelTrackType>& trackTypes() const { return m_trackTypes; }
    const std::deque<KelChangeGroup>& undoHistory() const { return m_undoHistory; }
    const std::deque<KelChangeGroup>& redoHistory() const { return m_redoHistory; }
    const CTrackChanges_MsPerTick& tempoMap() const { return m_tempoMap; }
    std::uint32_t minFrameTime() const { return m_minFrameTime; }
    // The shortest time a frame of an animation stands, by major format version.
    static std::uint32_t minFrameTimeFor(int major) { return major == 5 ? 166 : 250; }
    bool clipFirstFrameLead() const { return m_clipFirstFrameLead; }

    void setFileProperties(const KelFileProperties& properties);
    // Version, audio format kind and engine library from the file properties into the settings.
    void applyVersion();
    void selectEngineLibrary();
    void selectFormatVersion(const FormatVersionDialog& dialog);

    // Places an entry in its track (and the visual track for pictures and frames).
    void addPlacement(KelResourceInfo& entry);
    // Takes the placement with the entry's id off its tracks and clears its placed flag.
    void removePlacement(const KelResourceCopy& entry);
    void removePlacement(const KelResourceInfo& entry);
    // The lead of a placed entry was changed where it stands (not by placing it again): the
    // placement rules take the new one.
    void leadChanged(const KelResourceInfo& entry);
    // The tempo map from the first placed MIDI entry.
    void rebuildTempoList();

    // Performs the requests and records them as one undo step.
    bool applyChanges(std::vector<KelChangeRequest> requests, KelLayoutOutputs& out);
    void undo(int n, KelLayoutOutputs& out);
    void redo(int n, KelLayoutOutputs& out);
    void clearUndo();
    // Also deletes the removed entries that only the redo history could bring back.
    void clearRedo();
    void clearHistory();
    // Records whole entries in the history instead of their changed fields, has a move
    // compare every pool entry instead of those it can change, and looks every entry of a
    // batch up in the pool: the plain form that the compact records, the short comparison and
    // the batches with their entries at hand are checked against.
    void recordWholeEntries(bool whole) { m_wholeRecords = whole; }

    // Makes pool entries through the makers and records their insertion; raises 10171
    // when no maker takes the request.
    void insertResources(const KelPlacementRecord& request, std::vector<std::uint32_t>& ids,
                         KelLayoutOutputs& out);
    void removeResourcesFromPool(const std::vector<std::uint32_t>& ids, KelLayoutOutputs& out);
    void removeResourcesFromLayout(const std::vector<std::uint32_t>& ids, KelLayoutOutputs& out);
    // Switches a picture between PNG and JPEG, and back to its first encoding; false for an
    // entry that is no picture or a format with no other one.
    bool convertImageFormat(std::uint32_t id);
    // A JPEG picture becomes a bitmap (PNG), reduced to a palette when asked; false, the
    // picture unchanged, when the bitmap would not fit a picture's 65,530 bytes. Other
    // entries are left as they are (true).
    bool convertJpegToBitmap(std::uint32_t id, bool palette);
    // Every picture that is not an 8-bit PNG becomes one (the import of older versions).
    void reencodeImages();

    // Upkeep after placement changes; while an edit is recorded their effects join it.
    void refreshFrameLeads(std::vector<std::uint32_t>& changed, bool clip);
    // The lead of a frame about to be placed; returns how far it must move right.
    std::uint32_t updateFrameLead(KelResourceCopy& entry, std::vector<std::uint32_t>& changed);
    void alignWavesToTick(std::vector<std::uint32_t>& changed, bool warn);
    void renameFrames(std::uint32_t animationId, std::vector<std::uint32_t>& changed);

    // Placement and timing rules.
    static void applyEdit(const KelPlacementRecord& record, KelResourceCopy& entry);
    // kPlacementRefused or the KelFitMode to use; out receives the edited entry.
    int checkPlacement(const KelPlacementRecord& record, const KelResourceInfo& current,
                       KelResourceCopy& out) const;
    bool fitPlacement(KelResourceCopy& entry, KelFitMode mode, std::uint32_t minStart) const;
    // The earliest fitting start at or after the entry's start, or kNoFit.
    std::int64_t findEarliestFit(const KelResourceCopy& entry, std::uint32_t minStart) const;
    // The latest fitting end at or before the entry's end, or kNoFit.
    std::int64_t findLatestFit(const KelResourceCopy& entry, std::uint32_t minStart) const;

    // The timing rules for one entry on the layout as it stands. Each rule forbids windows of
    // starts; a start fits when no rule forbids it and the entry's lead window begins on the
    // tick grid. Both searches walk over the same windows, one forward and one backward.
    class PlacementRules {
    public:
        // The starts [from, to) that one or more rules forbid; to may lie past the timeline.
        struct Window {
            std::int64_t from;
            std::int64_t to;
        };
        // The entry's own track, its type, length and lead; the layout must outlive the rules.
        PlacementRules(const KelLayout& layout, const KelResourceCopy& entry);
        // False for an entry without a track: no start fits it.
        bool hasTrack() const { return m_track != nullptr; }
        // The widest window around start that the rules forbid, or none when they all allow it.
        std::optional<Window> forbidden(std::int64_t start) const;
        bool onGrid(std::int64_t start) const;
        bool fits(std::int64_t start) const { return onGrid(start) && !forbidden(start); }
        // The earliest fitting start at or after from, or kNoFit.
        std::int64_t earliest(std::int64_t from) const;
        // The latest fitting start from lowest to highest, or kNoFit.
        std::int64_t latest(std::int64_t highest, std::int64_t lowest) const;

    private:
        void widen(std::optional<Window>& window, std::int64_t from, std::int64_t to,
                   std::int64_t start) const;
        void leadWindows(std::int64_t h, std::optional<Window>& window) const;
        void overlaps(const KelLayoutTrack& track, std::int64_t h, std::int64_t span, std::int64_t lo,
                      std::int64_t hi, std::optional<Window>& window) const;
        void loopAgainstWaves(std::int64_t h, std::optional<Window>& window) const;
        void waveAgainstLoops(std::int64_t h, std::optional<Window>& window) const;
        void imageAgainstFrames(std::int64_t h, std::optional<Window>& window) const;
        void frameAgainstImages(std::int64_t h, std::optional<Window>& window) const;
        std::int64_t tickAt(std::int64_t t) const;
        std::int64_t longestOn(const KelLayoutTrack& track) const;
        // A run of starts around start that the overlap and lead-window rules forbid, or none.
        std::optional<Window> runAt(std::int64_t start) const;

        const KelLayout& m_layout;
        const KelLayoutTrack* m_track;
        int m_type;
        std::int64_t m_length;
        std::int64_t m_lead;
        std::array<const KelLayoutTrack*, 4> m_waves{};
        const KelLayoutTrack* m_loops = nullptr;
        std::int64_t m_longestTick = 0;
        // No placement on the track leads by more.
        std::int64_t m_longestLead = 0;
        // The longest placement of each track the rules search.
        std::vector<std::pair<const KelLayoutTrack*, std::int64_t>> m_longest;
        // Pictures: the ends of the placed frames in order, the first frame's start, the latest
        // end of the frames after it and the end of the last frame (by start).
        std::vector<std::int64_t> m_frameEnds;
        std::optional<std::int64_t> m_firstFrameStart;
        std::optional<std::int64_t> m_laterFramesEnd;
        std::int64_t m_lastFrameEnd = 0;
        // Frames: the pictures' lead windows and ends; the visual track in order with the latest
        // lead-window start up to each placement, and whether a frame follows it.
        std::vector<std::pair<std::int64_t, std::int64_t>> m_images;
        std::vector<std::int64_t> m_latestWindowStart;
        std::vector<std::int64_t> m_windowStart;
        std::vector<bool> m_imageBeforeFrame;
        // Frames: from this start on a picture stands between the first frame and the entry.
        std::optional<std::int64_t> m_refusedFrom;
    };
    void sortRecords(std::vector<KelPlacementRecord>& records) const;
    // Places pool entries at the records' positions; false, with nothing placed, when
    // one cannot be placed. Raises 10178 when a lone frame would have to move.
    bool placeResource(std::vector<KelPlacementRecord> records, KelLayoutOutputs& out, KeepGroup keepGroup,
                       std::uint32_t minStart);
    bool placeGroupAt(KelLayoutOutputs& out, std::vector<KelPlacementRecord> records, std::uint32_t lead,
                      std::uint32_t start, std::uint32_t length);
    // Moves, resizes, renames and re-channels entries as one undo step.
    bool moveResources(std::vector<KelPlacementRecord> records, std::vector<std::uint32_t>& changedIds,
                       KelLayoutOutputs& out, bool allowFixedLengthChange);
    // Re-places every placed entry but MIDI on the current tick grid.
    void relayoutAfterTempoChange(std::vector<std::uint32_t>& ids, KelLayoutOutputs& out);

    // The file properties and the pool, as they end the workspace file.
    void writeWorkspace(Bytes& out) const;
    // Reads what writeWorkspace wrote (for the workspace version word), applies the
    // format version and places the stored placements again; the outputs as rebuildFromPool.
    void readWorkspace(BytePtr& pos, BytePtr end, std::uint32_t version, std::vector<std::uint32_t>& addedIds,
                       std::vector<std::uint32_t>& placedIds, std::vector<KelTrackKey>& usedTracks);

    // Imports a Kel file into the (cleared) layout: settings from its version and wave
    // format, the repairs (asking the reporter where they are optional), the makers, the
    // header into the file properties, then rebuildFromPool. unhandledKinds counts the
    // events of kinds without a maker. The parser's and the makers' errors pass to the
    // caller before anything is placed.
    void openKelFile(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& addedIds,
                     std::vector<std::uint32_t>& placedIds, std::vector<KelTrackKey>& usedTracks,
                     std::map<int, std::uint32_t>& unhandledKinds);
    // Places the pool's entries marked as placed after an import or a workspace read, under
    // the handset's timing rules. addedIds receives every pool id, placedIds the placed
    // ones, usedTracks each track that received a placement.
    void rebuildFromPool(std::vector<std::uint32_t>& addedIds, std::vector<std::uint32_t>& placedIds,
                         std::vector<KelTrackKey>& usedTracks);

    // The repairs of an imported file model.
    void checkDrumNotesOnImport(kel::model::KelFile& file);
    static void promoteDrumBank(kel::model::KelFile& file);
    static void removeRepeatedTimings(kel::model::KelFile& file);
    void dropAacWithNotes(kel::model::KelFile& file);
    void readHeaderIntoProperties(const kel::model::KelFile& file);
    // Bank changes on channel 10 to anything but a drum bank, deleted on the person's word.
    void fixDrumBankChanges(std::vector<std::uint32_t>& changedIds);
    // The placement steps of rebuildFromPool.
    void placeAnimationsOnImport(int major, std::vector<std::uint32_t>& placedIds);
    void placeAudioOnImport();
    void placeOthersOnImport(const std::vector<std::uint32_t>& placedIds);

    // The bytes of the Kel file the layout describes, generated from scratch; the
    // makers' and the writer's errors pass to the caller. A file whose properties give no
    // date is dated today, or on undatedDay when given.
    struct Day {
        int year = 0;
        int month = 0;
        int day = 0;
    };
    void generateKelFile(Bytes& out, const std::optional<Day>& undatedDay = std::nullopt);
    // The same for a caller done with the layout: the songs hand their events to the file
    // instead of copying them (a song holds most of a file's events), and are left without
    // events. The same bytes as generateKelFile.
    void generateLastKelFile(Bytes& out);
    // The same bytes handed to out as they are laid out, where the writer need not compare one
    // written file with another: the whole file is not held at once. What was handed to out
    // before an error is no file.
    void generateLastKelFile(kel::model::KelByteSink& out);
    // The text of the generated file's "tool" subchunk; empty (the default) for the
    // program's own version.
    void setToolText(std::string text) { m_toolText = std::move(text); }
    // Generation checks the drum notes without changing them.
    void setDrumNotesCheckOnly(bool checkOnly) { m_drumNotesCheckOnly = checkOnly; }
    // The header from the file properties and four empty tracks into an empty model.
    void buildKelFile(kel::model::KelFile& file, const std::optional<Day>& undatedDay = std::nullopt) const;
    // The end of the latest event of the generated file, in ms; 0 without events. Raises what
    // generation raises before the writer. Worked out from what the makers tell of their events
    // (KelResourceMaker::addEventEnds) where the passes after them leave it as it is, else from
    // the model.
    std::uint32_t computeLengthMs();
    // The same from the whole generated model: the plain form computeLengthMs is held to.
    std::uint32_t computeLengthMsByGenerating();
    // The major version from the first two digits of a version text, the minor from the last two.
    static void versionNumbers(const std::string& text, int& major, int& minor);

private:
    // Asks the reporter; without one the answer is Yes, the repair recommended.
    bool ask(std::uint32_t id) const;
    // Generation up to the writer: header, the makers' events and the passes.
    void makeGeneratedModel(kel::model::KelFile& file, const std::optional<Day>& undatedDay = std::nullopt);
    // The placed entries of each track, as the makers take them.
    KelRows generatedRows() const;
    KelResourceInfo* liveEntry(std::uint32_t id);
    const KelLayoutTrack* trackOf(const KelTrackKey& key) const;
    const KelLayoutTrack* searchTrackOf(const KelResourceCopy& entry) const;
    // Track nodes go to m_spareNodes when a placement is taken off and are used again for the
    // next one, so re-placing a layout allocates nothing.
    void insertPlacement(KelLayoutTrack& track, KelResourceInfo& entry);
    // What the placement rules read of a track besides the track itself, kept as placements come
    // and go, so that placing an entry reads only the placements around it, not the whole track.
    struct TrackIndex {
        using Runs = std::map<std::int64_t, std::int64_t>;  // [from, to) by from, disjoint
        // No placement on the track leads by more (it only grows while the track is kept).
        std::uint32_t longestLead = 0;
        // The starts every entry with a length is refused on the track, merged into runs: the
        // placements themselves, and (withLeads) for an entry with a lead the starts from a
        // placement's lead window's begin (excluded) to its start, where the two lead windows
        // meet (frames left out: a frame's lead is no bar to another frame). Made when a search
        // first asks for them, then kept as placements are added; taking one off or changing a
        // lead drops them. A search skips a run in one step instead of stepping over each
        // placement in it (a GIF's pictures placed one after another stand in one long run).
        std::optional<Runs> occupied;
        std::optional<Runs> withLeads;
    };
    TrackIndex& indexOf(const KelLayoutTrack& track) const { return m_trackIndex[&track]; }
    const TrackIndex::Runs& runsOf(const KelLayoutTrack& track, bool withLeads) const;
    KelResourceInfo* erasePlacement(KelLayoutTrack& track, std::uint32_t id, std::uint32_t start);
    void raiseUse(const KelTrackKey& key, KelLayoutOutputs& out);
    void lowerUse(const KelTrackKey& key, KelLayoutOutputs& out);
    // Withdraws a placed entry from its tracks and its track's count.
    void takeOffTrack(KelResourceInfo& live, KelLayoutOutputs& out);
    void noteUpkeep(const KelResourceCopy& before, const KelResourceInfo& after);
    void afterEdit();
    void rebuildTempoList(const KelResourceCopy* pending);
    struct SongTiming;
    static std::vector<SongTiming> songTimings(const KelDataVorsyn& song);
    // Keeps the song's timings from one tempo map to the next until released.
    void keepSongTimings(bool keep);
    std::uint32_t snapUp(std::uint32_t t, int type) const;
    std::uint32_t snapDown(std::uint32_t t, int type) const;
    void undoSince(std::size_t undoDepth);

    // An entry as a move found it. Type, linked id and data object never change in a move;
    // the name is kept where the move may rename the entry (named).
    struct EntryBefore {
        KelResourceCopy copy() const;
        bool changed() const;

        std::uint32_t id;
        KelResourceInfo* entry;  // a move never takes an entry out of the pool
        KelEntryPlace place;
        bool named;
        std::string name;
    };
    // placeResource for records checked to name unplaced pool entries, each once, with the
    // entries beside them.
    bool placeEntries(std::vector<KelPlacementRecord> records, std::vector<KelResourceInfo*> entries,
                      KelLayoutOutputs& out, KeepGroup keepGroup, std::uint32_t minStart);
    // A placement or a removal the layout asks for itself: the pool entry and, to place it,
    // its new place.
    struct LayoutStep {
        KelResourceInfo* entry;
        KelEntryPlace place;
    };
    // Places (AddedToLayout) or takes off (RemovedFromLayout) pool entries as one undo step,
    // exactly as applyChanges does with requests for them, but with the entries at hand (the
    // pool is not searched again) and each request made only while it is performed.
    void applyLayoutSteps(KelChangeKind kind, std::span<const LayoutStep> steps, KelLayoutOutputs& out);
    static KelChangeRequest requestOf(KelChangeKind kind, const LayoutStep& step);
    // The requests of applyChanges and the steps of applyLayoutSteps, for applyBatch.
    struct GivenRequests;
    struct OwnSteps;
    template <typename Batch>
    void applyBatch(Batch& batch, KelLayoutOutputs& out);
    // The entries that moveResources may change, by id.
    std::vector<EntryBefore> entriesBeforeMove(const std::vector<KelPlacementRecord>& records);

    void restoreRemovedEntry(const KelResourceCopy& entry, KelLayoutOutputs& out);
    void removeEntryFromPool(const KelResourceCopy& entry, KelLayoutOutputs& out);
    // pooled: the pool entry of entry's id when the caller has it at hand.
    void restoreEntry(const KelResourceCopy& entry, KelLayoutOutputs& out, KelResourceInfo* pooled = nullptr);
    // live: the entry of entry's id when the caller has it at hand.
    void removeEntryFromLayout(const KelResourceCopy& entry, bool refresh, KelLayoutOutputs& out,
                               KelResourceInfo* live = nullptr);
    void applyChangedEntry(const KelResourceCopy& next, const KelResourceCopy& current, bool noPlace,
                           KelLayoutOutputs& out);
    void applyChange(KelLayoutChange& change, bool undo, KelLayoutOutputs& out);
    // A request to take an entry off the layout: applyChanges reads the rest from the live entry.
    static KelChangeRequest layoutRemoval(const KelResourceInfo& entry);
    template <typename Before, typename After>
    KelLayoutChange record(KelChangeKind kind, const Before& before, const After& after) const;
    enum class Side { Before, After };
    // The whole entry on one side of a change, from the record and the live entry.
    KelResourceCopy entryOf(const KelLayoutChange& change, Side side);
    // Writes the recorded place and name of one side of a change into entry.
    static void putRecorded(const KelLayoutChange& change, Side side, KelResourceCopy& entry);

    KelWorkspaceSettings* m_settings;
    KelMakerRegistry& m_registry;
    ModelReporter* m_reporter;
    KelFileProperties m_fileProperties;
    KelResourcePool m_pool;
    KelResourcePool m_removedStore;
    std::vector<std::uint32_t> m_redoOnlyIds;
    std::map<KelTrackKey, KelLayoutTrack> m_tracks;
    KelLayoutTrack m_visualTrack;
    // Nodes of placements taken off, for the next ones; never more than the layout once held.
    std::vector<KelLayoutTrack::node_type> m_spareNodes;
    bool m_clipFirstFrameLead = false;
    std::string m_toolText;
    bool m_drumNotesCheckOnly = false;
    std::map<KelTrackKey, std::uint32_t> m_trackUseCounts;
    std::map<int, KelTrackType> m_typeTable;
    std::vector<KelTrackType> m_trackTypes;
    std::deque<KelChangeGroup> m_undoHistory;
    std::deque<KelChangeGroup> m_redoHistory;
    std::uint32_t m_contentVersion;
    bool m_suspendUndo = false;
    bool m_wholeRecords = false;
    std::uint32_t m_minFrameTime = 250;
    bool m_allowFixedLengthChange = false;
    CTrackChanges_MsPerTick m_tempoMap;

    // The group an edit is recorded in, while upkeep may add to it.
    KelChangeGroup* m_recording = nullptr;
    // Undo and redo replay recorded upkeep instead of running it again.
    bool m_replaying = false;
    bool m_midiTouched = false;
    // No placement of a track is longer than this (for the visual track too): searches
    // for what still runs at a time start this far before it.
    std::map<const KelLayoutTrack*, std::uint32_t> m_longest;
    mutable std::uint64_t m_fitSearchSteps = 0;
    mutable std::map<const KelLayoutTrack*, TrackIndex> m_trackIndex;
    // While an operation may still be refused, its inner edits leave the redo history alone.
    bool m_holdRedo = false;
    // Visual entries an import leaves where they were read, as the person asked.
    std::set<std::uint32_t> m_keptOnImport;

    // The timings of a song by time from its start, each as it will enter the tempo map.
    struct SongTiming {
        std::uint32_t time;
        int timebase;
        int tempo;
    };
    // Finding the timings walks the whole song, and placement asks for the tempo map after
    // every step. While the layout alone edits the pool (the placement steps of an import), the
    // timings of the song read last are kept for the next request about the same song.
    bool m_keepSongTimings = false;
    const KelData* m_keptSong = nullptr;
    std::uint32_t m_keptSongId = 0;
    std::vector<SongTiming> m_keptSongTimings;
};

}  // namespace kel::forge
