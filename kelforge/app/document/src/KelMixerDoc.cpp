/*
 * Drives one layout from commands and from calls by id, and turns the outcome of each edit into
 * hints for the views. An edit runs in m_layout, which fills a KelLayoutOutputs with the ids and
 * tracks it touched; sendHints then marks the content length stale, nets the track changes and
 * sends a hint for each list that is not empty. The calls that take a single id, a descriptor or a
 * plain value mostly run through guarded, which shows an exception in a message box and returns a
 * fallback. Undo and redo share one path, replayStep. Saving, the settings and the file properties
 * sit beside this and share the document's modified flag.
 */
#include "kelforgedoc/KelMixerDoc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "kelforge/KelDataAudio.h"
#include "kelforge/ModelError.h"
#include "kelforgedoc/AppText.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgedoc/SaveName.h"

namespace kel::forge::doc {

namespace {

// Passed to the message box for an exception that carries no message id of its own.
constexpr std::uint32_t kMixerNoMessageId = 0;

using H = HintCode;

// Empties every list and keeps its room.
void emptyLists(KelLayoutOutputs& out) {
    out.addedToPool.clear();
    out.removedFromPool.clear();
    out.placed.clear();
    out.removedFromLayout.clear();
    out.changed.clear();
    out.usedTracks.clear();
    out.emptiedTracks.clear();
}

// The layout reports each time a track comes into use or goes out of use. A move along one
// track takes the entry off and puts it back: its track shows in both lists, though its use
// has not changed. Only a net change is kept, so a view never removes a track that still
// holds a placement.
void netTrackChanges(std::vector<KelTrackKey>& used, std::vector<KelTrackKey>& emptied) {
    // Each list names a track once per change of its use, and a step changes few tracks:
    // counting by scanning allocates nothing for the usual move along one track.
    const auto balance = [&](const KelTrackKey& key) {
        // Positive means a net gain of use, negative a net loss, zero no change. With used {A, B}
        // and emptied {A}, A balances to 0 and B to 1, so used ends as {B} and emptied as {}.
        return std::count(used.begin(), used.end(), key) - std::count(emptied.begin(), emptied.end(), key);
    };
    // The results go to separate lists because balance still reads the originals: changing used
    // before emptied is filtered would shift the counts.
    std::vector<KelTrackKey> keptUsed;
    std::vector<KelTrackKey> keptEmptied;
    // The find keeps a key that is listed several times from being kept more than once.
    for (const auto& key : used)
        if (balance(key) > 0 && std::find(keptUsed.begin(), keptUsed.end(), key) == keptUsed.end())
            keptUsed.push_back(key);
    for (const auto& key : emptied)
        if (balance(key) < 0 && std::find(keptEmptied.begin(), keptEmptied.end(), key) == keptEmptied.end())
            keptEmptied.push_back(key);
    used = std::move(keptUsed);
    emptied = std::move(keptEmptied);
}

}  // namespace

// The order matters: the profile is loaded into the settings before the layout is constructed from
// them, so the layout never starts from unloaded values. The registry gets its reporter first too,
// ahead of the layout that is handed the same registry.
KelMixerDoc::KelMixerDoc(DocumentUi& ui, SettingsProfile profile, KelMakerRegistry& registry)
    : m_ui(ui), m_profile(std::move(profile)), m_registry(registry) {
    m_settings = std::make_unique<KelWorkspaceSettings>();
    m_profile.load(*m_settings);
    m_registry.setReporter(&m_ui);
    m_layout = std::make_unique<KelLayout>(*m_settings, kContentVersion, m_registry, &m_ui);
    registerCommands();
}

// The registry is only referenced, not owned, so its pointer to the user interface is taken back
// here. The layout goes first, while a reporter is still set.
KelMixerDoc::~KelMixerDoc() {
    m_layout.reset();
    m_registry.setReporter(nullptr);
}

// Each id is first added with its text and its enable and check rules, then handlers are attached.
// The lambdas capture this, so a rule reads the layout or settings as they stand when it is
// evaluated, not as they were at registration.
void KelMixerDoc::registerCommands() {
    const auto always = [] { return true; };
    const auto add = [this](std::uint32_t id, Rule enable = {}, Rule check = {}) {
        addCommand(id, appText(id), std::move(enable), std::move(check));
    };
    for (const std::uint32_t id :
         {cmd::kImportKelFile, cmd::kExportKelFile, cmd::kInsertText, cmd::kInsertMidi, cmd::kInsertImage,
          cmd::kInsertWave, cmd::kInsertAnimation, cmd::kFileProperties, cmd::kWorkspaceSettings,
          cmd::kEstimateSize, cmd::kViewReadme, cmd::kStart, cmd::kPause, cmd::kStop, cmd::kPlayCuePoints})
        add(id, always);
    // Enabled from major version 4 upwards, and shown checked while the file properties hold wave
    // format 1.
    add(
        cmd::kConvertAudioToAdpcm, [this] { return m_settings->majorVersion >= 4; },
        [this] { return m_layout->getFileProperties().waveFormat == 1; });
    setCommandHandler(cmd::kConvertAudioToAdpcm, [this] { convertAudioToAdpcm(); });
    add(cmd::kUndo, [this] { return !m_layout->undoHistory().empty(); });
    add(cmd::kRedo, [this] { return !m_layout->redoHistory().empty(); });
    add(cmd::kLoopPlayback, always, [this] { return m_simulator->loop(); });
    // These ids are added with empty rules, unlike the ones above that are enabled by a rule.
    for (const std::uint32_t id : {cmd::kPlayerReload, cmd::kPlayerNotice102, cmd::kPlayerPosition,
                                   cmd::kPlayerNotice103, cmd::kPlayerNotice104, cmd::kFirstShow})
        add(id);

    setCommandHandler(cmd::kExportKelFile, [this] { onFileExportKel(); });
    setCommandHandler(cmd::kImportKelFile, [this] { onFileImportKel(); });
    setCommandHandler(cmd::kInsertText, [this] { onInsertText(); });
    // The id is captured by value because the loop variable is gone by the time a handler runs.
    for (const std::uint32_t id :
         {cmd::kInsertMidi, cmd::kInsertImage, cmd::kInsertWave, cmd::kInsertAnimation})
        setCommandHandler(id, [this, id] { onInsertFile(id); });
    setCommandHandler(cmd::kEstimateSize, [this] { onEstimateSize(); });
    setCommandHandler(cmd::kUndo, [this] { undo(); });
    setCommandHandler(cmd::kRedo, [this] { redo(); });
    setCommandHandler(cmd::kPlayerNotice102, [this] { updateAllViews(nullptr, HintCode::HINT_PEER_102); });
    // The hint is a local object, so it is valid only until updateAllViews returns.
    setCommandHandler(cmd::kPlayerPosition, [this] {
        KelHintPlayPosition hint(m_playPosition);
        updateAllViews(nullptr, HintCode::HINT_PLAY_POSITION, &hint);
    });
    setCommandHandler(cmd::kPlayerNotice103, [this] { updateAllViews(nullptr, HintCode::HINT_PEER_103); });
    setCommandHandler(cmd::kPlayerNotice104, [this] { updateAllViews(nullptr, HintCode::HINT_PEER_104); });
    setCommandHandler(cmd::kStart, [this] { m_simulator->onStart(); });
    setCommandHandler(cmd::kPause, [this] { m_simulator->onPause(); });
    setCommandHandler(cmd::kStop, [this] { m_simulator->onStop(); });
    setCommandHandler(cmd::kPlayCuePoints, [this] { m_simulator->onPlayCuePoints(); });
    setCommandHandler(cmd::kLoopPlayback, [this] { m_simulator->onLoop(); });
    setCommandHandler(cmd::kPlayerReload, [this] { m_simulator->onReload(); });
    setCommandHandler(cmd::kFirstShow, [this] {
        // Only a new workspace chooses its version; an opened one keeps the version it holds.
        if (!m_openedFromFile) runFormatVersionSelection();
        m_initialised = true;
    });
}

// --- hints ---------------------------------------------------------------------------------

void KelMixerDoc::sendIds(HintCode code, const std::vector<std::uint32_t>& ids, std::uint8_t selectFlag) {
    if (ids.empty()) return;
    // The hint is built from the pool as the edit left it, since hints go out only after the
    // layout has finished the step.
    KelHintMediaUpdate hint(m_layout->getResourcePool(), ids, selectFlag);
    updateAllViews(nullptr, code, &hint);
}

void KelMixerDoc::sendTracks(HintCode code, const std::vector<KelTrackKey>& tracks) {
    if (tracks.empty()) return;
    KelHintMediaType hint(tracks);
    updateAllViews(nullptr, code, &hint);
}

// Runs once per step, ahead of the first hint, so a view that asks for the content length while
// handling a hint gets the new one. Netting is skipped when either list is empty, as a track can
// cancel out only if it appears in both.
void KelMixerDoc::beforeHints(KelLayoutOutputs& out) {
    refreshContentLength();
    if (!out.usedTracks.empty() && !out.emptiedTracks.empty())
        netTrackChanges(out.usedTracks, out.emptiedTracks);
}

// The hint code is a template argument, so the list that belongs to it is picked at compile time.
// An empty list sends nothing, which lets callers name every hint a step might need.
template <HintCode Code>
void KelMixerDoc::sendHint(KelLayoutOutputs& out, std::uint8_t selectFlag) {
    if constexpr (Code == HintCode::HINT_TRACKS_ADDED || Code == HintCode::HINT_TRACKS_REMOVED) {
        const auto& tracks = Code == HintCode::HINT_TRACKS_ADDED ? out.usedTracks : out.emptiedTracks;
        if (!tracks.empty()) sendTracks(Code, tracks);
    } else {
        // The last branch of the choice below takes whatever code is left over, so this check
        // keeps codes outside the placement and resource range from silently being sent with
        // removedFromPool.
        static_assert(Code >= HintCode::HINT_PLACEMENTS_ADDED && Code <= HintCode::HINT_RESOURCES_DELETED);
        const auto& ids = Code == HintCode::HINT_PLACEMENTS_ADDED     ? out.placed
                          : Code == HintCode::HINT_PLACEMENTS_REMOVED ? out.removedFromLayout
                          : Code == HintCode::HINT_RESOURCES_CHANGED  ? out.changed
                          : Code == HintCode::HINT_RESOURCES_ADDED    ? out.addedToPool
                                                                      : out.removedFromPool;
        // The select flag matters only for newly added resources; the other codes get 0.
        if (!ids.empty()) sendIds(Code, ids, Code == HintCode::HINT_RESOURCES_ADDED ? selectFlag : 0);
    }
}

// The fold over the comma operator runs left to right, so the order of the template arguments is
// the order in which views receive the hints. The track lists in out may be rewritten by the
// netting.
template <HintCode... Order>
void KelMixerDoc::sendHints(KelLayoutOutputs& out, std::uint8_t selectFlag) {
    beforeHints(out);
    (sendHint<Order>(out, selectFlag), ...);
}

// --- framework steps -------------------------------------------------------------------------

void KelMixerDoc::refreshContentLength() {
    // Only marks the length as stale. It is computed when next asked for, so several edits in a
    // row cost one computation.
    m_contentLengthStale = true;
}

// Returns the cached length unless it is stale. During a timeline drag the cached value is
// returned even when stale, so the length stays fixed until the drag is over.
std::uint32_t KelMixerDoc::getContentLength() const {
    if (!m_contentLengthStale || m_timelineDrag) return m_contentLength;
    // Cleared before the computation: if that throws, the previous length stays and is not
    // recomputed on every call, only after the next change.
    m_contentLengthStale = false;
    try {
        m_contentLength = m_layout->computeLengthMs();
    } catch (const std::exception&) {
        // The makers' errors reach the person when the content is exported or played.
    }
    return m_contentLength;
}

void KelMixerDoc::beginTimelineDrag() {
    // A change before the drag counts: the drag's renders show the length it left.
    getContentLength();
    // Set after the call above, because getContentLength stops recomputing once this flag is true.
    m_timelineDrag = true;
}

void KelMixerDoc::runFormatVersionSelection() {
    m_layout->selectFormatVersion(m_versionDialog);
    refreshContentLength();
    updateAllViews(nullptr, HintCode::HINT_SETTINGS_CHANGED);
}

// Clearing the contents does not touch the modified flag, so it is reset here. The version is
// chosen here only after the first show; before that, the kFirstShow handler makes the choice, so
// it is not asked for twice at start.
void KelMixerDoc::onNewDocument() {
    m_onDisk.reset();
    onDeleteContents();
    m_openedFromFile = false;
    setModified(false);
    if (m_initialised) runFormatVersionSelection();
}

void KelMixerDoc::onDeleteContents() {
    std::vector<std::uint32_t> ids;
    m_layout->collectResources(ids);
    m_layout->clearHistory();
    // Zero is stored as a current value, so getContentLength returns it without calling the layout
    // until something marks it stale again. The modified flag is left to the callers, which need
    // different values: onNewDocument clears it, deleteContents may set it.
    m_contentLength = 0;
    m_contentLengthStale = false;
    m_ui.clearLog();
    updateAllViews(nullptr, HintCode::HINT_CONTENTS_CLEARED);
    updateAllViews(nullptr, HintCode::HINT_SETTINGS_CHANGED);
}

// An empty path means the person is asked for a name; a given path is used without that prompt.
// With replace false the result is a copy. Returns false when the prompt is cancelled, when a
// replacement is declined or when writing fails, and the document then stays modified if it was.
bool KelMixerDoc::doSave(const std::string& path, bool replace) {
    std::string name = path;
    if (name.empty()) {
        // A document with a file proposes that file (its title, the file's name, would gain a
        // second extension); a new document proposes "Untitled", whatever its default title says.
        const std::string proposal = !pathName().empty() ? pathName()
                                     : hasDefaultTitle() ? proposeSaveName(appText(txt::kUntitled))
                                                         : proposeSaveName(documentTitle());
        const auto chosen =
            m_ui.promptSaveName(replace ? SavePrompt::SaveAs : SavePrompt::SaveCopy, proposal);
        if (!chosen || chosen->empty()) return false;
        name = *chosen;
    }
    const std::string chosenName = name;
    name = withWorkspaceExtension(name);
    // The overload with an error code does not throw; a failed lookup counts as a file that does
    // not exist.
    std::error_code ignored;
    // Must be read before writing: afterwards the file may exist either way, and the cleanup below
    // could not tell a new file from one the person already had.
    const bool existed = std::filesystem::exists(name, ignored);
    // The prompt asked about the name the person typed: a workspace that exists under the name
    // the save ends up with is asked about under its own.
    if (path.empty() && existed && name != chosenName &&
        !m_ui.ask(txt::kReplaceWorkspace, formatAppText(txt::kReplaceWorkspace, name)))
        return false;
    // Another program (another kelforge, say) saved over the file since this one read it.
    if (!mayReplaceWorkspace(name)) return false;
    bool saved = false;
    {
        WaitCursor wait(m_ui);
        saved = writeDocumentFile(name);
    }
    if (!saved) {
        // A file begun under a new name is not left half written; one the person had stays.
        if (path.empty() && !existed) std::filesystem::remove(name, ignored);
        return false;
    }
    // A copy leaves the document tied to its former path. Only a replacing save takes on the new
    // name and records that file's state on disk.
    if (replace) {
        setPathName(name);
        rememberDiskState(name);
    }
    setModified(false);
    return true;
}

// --- editing operations ------------------------------------------------------------------------

void KelMixerDoc::addResources(const KelPlacementRecord& record, std::vector<std::uint32_t>& newIds) {
    // A list of its own, so the hint names only what this call added; newIds may already hold ids
    // from earlier calls and is appended to.
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs out;
    m_layout->insertResources(record, ids, out);
    sendIds(HintCode::HINT_RESOURCES_ADDED, ids, 1);
    newIds.insert(newIds.end(), ids.begin(), ids.end());
    setModified(true);
}

void KelMixerDoc::addResource(const KelPlacementRecord& record) {
    std::vector<std::uint32_t> ids;
    addResources(record, ids);
    setModified(true);
}

bool KelMixerDoc::placeResources(std::vector<KelPlacementRecord> records, std::uint32_t position,
                                 bool force) {
    // The hints follow from what the layout recorded in out, not from the returned flag: lists
    // left empty send nothing.
    KelLayoutOutputs out;
    const bool placed =
        m_layout->placeResource(std::move(records), out, force ? KeepGroup::Yes : KeepGroup::No, position);
    // New tracks are announced before the placements that may sit on them.
    sendHints<H::HINT_TRACKS_ADDED, H::HINT_TRACKS_REMOVED, H::HINT_PLACEMENTS_ADDED,
              H::HINT_RESOURCES_CHANGED>(out);
    setModified(true);
    return placed;
}

// A move has no placement hint: it reaches the views as changed resources plus net track changes.
// Moving the only entry of track A to an unused track B, for example, announces B as added, then A
// as removed.
bool KelMixerDoc::moveResources(std::vector<KelPlacementRecord> records) {
    KelLayoutOutputs out;
    std::vector<std::uint32_t> changedIds;
    const bool moved = m_layout->moveResources(std::move(records), changedIds, out, false);
    sendHints<H::HINT_TRACKS_ADDED, H::HINT_TRACKS_REMOVED, H::HINT_RESOURCES_CHANGED>(out);
    setModified(true);
    return moved;
}

void KelMixerDoc::removeFromPool(const std::vector<std::uint32_t>& ids) {
    KelLayoutOutputs out;
    m_layout->removeResourcesFromPool(ids, out);
    // Track removal comes last, after the views have heard about the resources that left those
    // tracks.
    sendHints<H::HINT_RESOURCES_CHANGED, H::HINT_RESOURCES_DELETED, H::HINT_TRACKS_REMOVED>(out);
    setModified(true);
}

void KelMixerDoc::removeFromLayout(const std::vector<std::uint32_t>& ids) {
    KelLayoutOutputs out;
    m_layout->removeResourcesFromLayout(ids, out);
    sendHints<H::HINT_PLACEMENTS_REMOVED, H::HINT_RESOURCES_CHANGED, H::HINT_TRACKS_REMOVED>(out);
    setModified(true);
}

void KelMixerDoc::selectResource(View* sender, std::uint32_t id) {
    const auto& pool = m_layout->getResourcePool();
    // The id comes from the caller and may no longer be in the pool, so it is looked up with find
    // instead of being assumed present.
    const auto it = pool.find(id);
    // Receivers read the resource: an id without one is no selection.
    if (it == pool.end()) return;
    KelHintMediaInfo hint(*it->second);
    updateAllViews(sender, HintCode::HINT_RESOURCE_SELECTED, &hint);
}

void KelMixerDoc::notifyTimelineChange() {
    updateAllViews(nullptr, HintCode::HINT_SELECTION_CLEARED);
}

void KelMixerDoc::undo() {
    // Checked here as well as in the command's enable rule, since undo can be called without that
    // rule being evaluated.
    if (m_layout->undoHistory().empty()) return;
    replayStep(&KelLayout::undo);
}

void KelMixerDoc::redo() {
    if (m_layout->redoHistory().empty()) return;
    replayStep(&KelLayout::redo);
}

// The member pointer selects undo or redo, and exactly one step is replayed. Both need the same
// handling of outputs, hints and the modified flag.
void KelMixerDoc::replayStep(void (KelLayout::*step)(int, KelLayoutOutputs&)) {
    // The lists of m_stepOutputs keep their room from one step to the next. A step made while
    // another one's hints are delivered takes lists of its own.
    std::optional<KelLayoutOutputs> own;
    const bool shared = !m_stepOutputsInUse;
    // Both branches are lvalues, so out refers to the chosen object and nothing is copied.
    KelLayoutOutputs& out = shared ? m_stepOutputs : own.emplace();
    // Cleanup sits in a destructor so that it also runs when the step or a view throws. Otherwise
    // the lists would keep old ids and the in-use flag would stay set, sending every later step to
    // lists of its own. A nested step returns early here, leaving the shared lists and the flag to
    // the outer step that still uses them.
    struct Release {
        ~Release() {
            if (!shared) return;
            emptyLists(out);
            inUse = false;
        }
        bool shared;
        KelLayoutOutputs& out;
        bool& inUse;
    } release{shared, out, m_stepOutputsInUse};
    m_stepOutputsInUse = true;
    ((*m_layout).*step)(1, out);
    // Replaying can reverse any kind of edit, so all seven hints are listed. Tracks are added
    // before anything is put on them and removed after everything has left.
    sendHints<H::HINT_TRACKS_ADDED, H::HINT_RESOURCES_ADDED, H::HINT_PLACEMENTS_ADDED,
              H::HINT_RESOURCES_DELETED, H::HINT_RESOURCES_CHANGED, H::HINT_PLACEMENTS_REMOVED,
              H::HINT_TRACKS_REMOVED>(out);
    setModified(true);
}

// The change is made on a copy and handed back whole, so if it throws, the layout keeps its former
// properties and the document is not marked modified.
void KelMixerDoc::changeFileProperties(const std::function<void(KelFileProperties&)>& change) {
    KelFileProperties properties = m_layout->getFileProperties();
    change(properties);
    m_layout->setFileProperties(properties);
    setModified(true);
}

bool KelMixerDoc::setPolyphonyMode(int mode) {
    // The value -1 is refused before anything is touched, so the document is not marked modified.
    if (mode == -1) return false;
    changeFileProperties([&](KelFileProperties& p) { p.polyphonyMode = mode; });
    return true;
}

// The flag selects which entries count as a conflict. With aac false, that is any Midi entry and
// any Wave of format 5 or 6; with aac true, only a Wave of format 7. The first match ends the
// search.
bool KelMixerDoc::hasAudioConflict(bool aac) const {
    for (const auto& [id, entry] : m_layout->getResourcePool()) {
        if (!aac && entry->type == static_cast<std::int32_t>(KelLayoutType::Midi)) return true;
        if (entry->type != static_cast<std::int32_t>(KelLayoutType::Wave)) continue;
        // Gives null when the entry has no data or holds data of another type; such an entry is
        // passed over, not counted as a conflict.
        const auto* audio = dynamic_cast<const KelDataAudio*>(entry->data.get());
        if (!audio) continue;
        if (aac ? audio->format == 7 : (audio->format == 6 || audio->format == 5)) return true;
    }
    return false;
}

// --- IKelMixerDoc ------------------------------------------------------------------------------

template <typename Result, typename Operation>
Result KelMixerDoc::guarded(Result fallback, Operation operation) {
    // Callers get the fallback instead of an exception, after the person has seen the message.
    // KelModelError has its own handler so that its message id reaches the box. An exception not
    // derived from std::exception still passes through.
    try {
        return operation();
    } catch (const KelModelError& error) {
        m_ui.messageBox(error.messageId(), error.what(), MessageIcon::Error, MessageButtons::Ok);
    } catch (const std::exception& error) {
        m_ui.messageBox(kMixerNoMessageId, error.what(), MessageIcon::Error, MessageButtons::Ok);
    }
    return fallback;
}

KelPoolEntryRecord KelMixerDoc::entryRecord(const KelResourceInfo& entry) const {
    KelPoolEntryRecord record;
    record.id = entry.id;
    record.name = entry.name;
    record.type = entry.type;
    record.start = entry.start;
    record.end = entry.end;
    record.duration = entry.length;
    record.lead = entry.lead;
    record.placed = entry.placed ? 1 : 0;
    return record;
}

// Copies only the fields whose flag is set; the others keep the record's defaults. The flags
// travel along, so a value given as 0 can be told from one not given. Pool insertion passes
// withStart as false, as an entry that is not yet placed takes no start.
KelPlacementRecord KelMixerDoc::recordOf(const KelResourceDescriptor& d, bool withStart) const {
    KelPlacementRecord record;
    record.flags = d.flags;
    if (d.flags & KelResourceDescriptor::kNameGiven) record.name = d.name;
    if (d.flags & KelResourceDescriptor::kTypeGiven) record.type = d.type;
    if (withStart && (d.flags & KelResourceDescriptor::kStartGiven)) record.start = d.start;
    if (d.flags & KelResourceDescriptor::kEndGiven) record.end = d.end;
    if (d.flags & KelResourceDescriptor::kDurationGiven) record.length = d.duration;
    if (d.flags & KelResourceDescriptor::kDataGiven) record.data.assign(d.data.begin(), d.data.end());
    if (d.flags & KelResourceDescriptor::kIdGiven) record.id = d.id;
    return record;
}

KelPoolEntryRecord KelMixerDoc::getPoolEntry(std::uint32_t id) {
    return guarded(KelPoolEntryRecord{}, [&] { return entryRecord(m_layout->findPoolEntry(id)); });
}

bool KelMixerDoc::saveDocument(const std::string& path) {
    return guarded(false, [&] {
        // Writes to the path as given, without the prompt, the extension and the questions of
        // doSave, and leaves the document's own path name as it was.
        if (!writeDocumentFile(path)) return false;
        setModified(false);
        return true;
    });
}

bool KelMixerDoc::openDocument(const std::string& path) {
    // The path name changes only after a successful read, so a failed open keeps the former one.
    if (!readFile(path)) return false;
    setPathName(path);
    return true;
}

// Meant to be called twice. With length 0 it only reports the size, say 1200; the second call
// passes a buffer and 1200 and receives the bytes. The file is generated anew each time, so if it
// has grown to 1300 the second call copies nothing, sets length to 1300 and returns false, and the
// caller can retry with a larger buffer.
bool KelMixerDoc::getKelFile(std::uint8_t* buffer, std::size_t& length) {
    return guarded(false, [&] {
        Bytes bytes;
        m_layout->generateKelFile(bytes);
        if (length == 0) {
            length = bytes.size();
            return true;
        }
        // A file that came out longer than the first call said does not fit the caller's buffer.
        if (!buffer || length < bytes.size()) {
            length = bytes.size();
            return false;
        }
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
        length = bytes.size();
        return true;
    });
}

KelPoolEntryRecord KelMixerDoc::insertResource(const KelResourceDescriptor& d) {
    return guarded(KelPoolEntryRecord{}, [&] {
        std::vector<std::uint32_t> ids;
        addResources(recordOf(d, false), ids);
        // An insertion that yields no entry returns an empty record. When it yields several, only
        // the first is described.
        if (ids.empty()) return KelPoolEntryRecord{};
        return entryRecord(m_layout->findPoolEntry(ids.front()));
    });
}

bool KelMixerDoc::removeFromPool(std::uint32_t id) {
    return guarded(false, [&] {
        // The vector is spelled out to select the overload that does the work; passing the bare id
        // would call this method again without end.
        removeFromPool(std::vector<std::uint32_t>{id});
        return true;
    });
}

bool KelMixerDoc::removeFromLayout(std::uint32_t id) {
    return guarded(false, [&] {
        removeFromLayout(std::vector<std::uint32_t>{id});
        return true;
    });
}

bool KelMixerDoc::placeResource(const KelResourceDescriptor& d) {
    return guarded(false, [&] { return placeResources({recordOf(d, true)}, 0); });
}

bool KelMixerDoc::deleteContents() {
    return guarded(false, [&] {
        // Read before the contents are cleared, so that clearing a document that was already empty
        // does not mark it as modified.
        const bool hadContents = !m_layout->getResourcePool().empty();
        onDeleteContents();
        if (hadContents) setModified(true);
        return true;
    });
}

// The format-version and audio-format conversions come with the conversion commands.
void KelMixerDoc::getFormatVersion(int& major, int& minor) {
    major = m_settings->majorVersion;
    minor = m_settings->minorVersion;
}

int KelMixerDoc::getAudioFormat() {
    return m_settings->waveFormat;
}

// Index 0, 1 and 2 select 8000, 16000 and 32000; any other index takes the rate that belongs to
// the current major version. The result tells whether the profile was stored, not whether the rate
// changed.
bool KelMixerDoc::setAudioRateIndex(int index) {
    return guarded(false, [&] {
        const int rateBefore = m_settings->audioRate;
        const int blockBefore = m_settings->audioBlockSize;
        switch (index) {
            case 0:
                m_settings->setAudioRate(8000);
                break;
            case 1:
                m_settings->setAudioRate(16000);
                break;
            case 2:
                m_settings->setAudioRate(32000);
                break;
            default:
                m_settings->setAudioRateForMajor(m_settings->majorVersion);
                break;
        }
        // The block size is compared too, because a call above may alter it even where the rate
        // stays the same.
        if (m_settings->audioRate != rateBefore || m_settings->audioBlockSize != blockBefore)
            setModified(true);
        return m_profile.storeShowVersionDialog(*m_settings);
    });
}

int KelMixerDoc::getAudioRateIndex() {
    switch (m_settings->audioRate) {
        case 16000:
            return 1;
        case 32000:
            return 2;
        // Rates other than 16000 and 32000 read back as 0, so the result does not prove that the
        // rate is 8000.
        default:
            return 0;
    }
}

void KelMixerDoc::addToRecentFiles(const std::string& path) {
    m_ui.addToRecentFiles(path);
}

bool KelMixerDoc::saveSettingsAsDefault() {
    return guarded(false, [&] { return m_profile.store(*m_settings); });
}

int KelMixerDoc::getCharacterSet() {
    return m_layout->getFileProperties().charSet;
}

std::string KelMixerDoc::getTitle() {
    return m_layout->getFileProperties().title;
}

bool KelMixerDoc::isPixelUnits() {
    // An exact match with the text that setImageOffsetUnits writes for 1; an empty or differently
    // spelled value counts as not pixels.
    return m_layout->getFileProperties().positionUnits == "Pixel";
}

std::string KelMixerDoc::getAuthor() {
    return m_layout->getFileProperties().author;
}

int KelMixerDoc::getCopyrightType() {
    return m_layout->getFileProperties().copyrightKind;
}

std::string KelMixerDoc::getCopyright() {
    return m_layout->getFileProperties().copyright;
}

void KelMixerDoc::getCreationDate(int& year, int& month, int& day) {
    const KelFileProperties& p = m_layout->getFileProperties();
    // An empty field leaves the caller's variable untouched, so callers should set their defaults
    // first. Base 10 is given explicitly so that "08" reads as 8 and not as an octal number. Text
    // without leading digits gives 0.
    const auto parse = [](const std::string& text, int& out) {
        if (!text.empty()) out = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    };
    parse(p.year, year);
    parse(p.month, month);
    parse(p.day, day);
}

// The whole file is generated just to be measured, so this costs as much as an export. A failure
// gives 0.
std::size_t KelMixerDoc::getKelFileSize() {
    return guarded(std::size_t{0}, [&] {
        Bytes bytes;
        m_layout->generateKelFile(bytes);
        return bytes.size();
    });
}

void KelMixerDoc::getSimulatorSize(int& width, int& height) {
    width = m_settings->simulatorWidth;
    height = m_settings->simulatorHeight;
}

bool KelMixerDoc::setCharacterSet(int value) {
    // Both ends are allowed, 0 and 16. Like the other setters' checks, this stands outside
    // guarded, so a refused value returns false without a message box.
    if (value < 0 || value > 16) return false;
    return guarded(false, [&] {
        changeFileProperties([&](KelFileProperties& p) { p.charSet = value; });
        return true;
    });
}

bool KelMixerDoc::setTitle(const char* text) {
    // A std::string must not be assigned from a null pointer; an empty text is accepted and clears
    // the title.
    if (!text) return false;
    return guarded(false, [&] {
        changeFileProperties([&](KelFileProperties& p) { p.title = text; });
        return true;
    });
}

bool KelMixerDoc::setImageOffsetUnits(int value) {
    // 1 stands for pixels and 0 for percent; nothing else is accepted.
    if (value != 0 && value != 1) return false;
    return guarded(false, [&] {
        changeFileProperties(
            [&](KelFileProperties& p) { p.positionUnits = value == 1 ? "Pixel" : "Percent"; });
        return true;
    });
}

bool KelMixerDoc::setAuthor(const char* text) {
    if (!text) return false;
    return guarded(false, [&] {
        changeFileProperties([&](KelFileProperties& p) { p.author = text; });
        return true;
    });
}

bool KelMixerDoc::setCopyrightType(int value) {
    if (value < 0 || value > 3) return false;
    return guarded(false, [&] {
        changeFileProperties([&](KelFileProperties& p) { p.copyrightKind = value; });
        return true;
    });
}

bool KelMixerDoc::setCopyright(const char* text) {
    if (!text) return false;
    return guarded(false, [&] {
        changeFileProperties([&](KelFileProperties& p) { p.copyright = text; });
        return true;
    });
}

// The parts are stored as text without leading zeros: 2024, 3, 7 becomes "2024", "3" and "7",
// which getCreationDate turns back into the same numbers.
bool KelMixerDoc::setCreationDate(int year, int month, int day) {
    if (day < 1 || day > 31 || month < 1 || month > 12) return false;
    return guarded(false, [&] {
        changeFileProperties([&](KelFileProperties& p) {
            p.year = std::to_string(year);
            p.month = std::to_string(month);
            p.day = std::to_string(day);
        });
        return true;
    });
}

bool KelMixerDoc::setSimulatorSize(int width, int height) {
    if (width < 0 || width > 320 || height < 0 || height > 320) return false;
    // Compared before the assignments below, so setting the same size again does not mark the
    // document as modified. The size belongs to the settings and not to the file properties, which
    // is why changeFileProperties is not used.
    if (width != m_settings->simulatorWidth || height != m_settings->simulatorHeight) setModified(true);
    m_settings->simulatorWidth = width;
    m_settings->simulatorHeight = height;
    return true;
}

}  // namespace kel::forge::doc
