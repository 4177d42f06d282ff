#pragma once
// The one document of the authoring application: a workspace's settings and layout. It is
// the only place where views change the layout, and after every change it tells the views
// what changed. Every change of the workspace marks it modified; a successful save or load
// clears the mark.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/FileReplacement.h"
#include "imagecodec/KelImage.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelPlacementRecord.h"
#include "kelforge/KelWorkspaceSettings.h"
#include "kelforgedoc/Document.h"
#include "kelforgedoc/DocumentUi.h"
#include "kelforgedoc/IKelMixerDoc.h"
#include "kelforgedoc/KelSimulator.h"
#include "kelforgedoc/SettingsProfile.h"

namespace kel::forge::doc {

// A track header of the layout view: its track and whether its check box is ticked; the
// simulator plays the media of ticked tracks only.
struct KelMediaControl {
    std::int32_t type = 0;
    std::int32_t row = 0;
    std::string label;
    bool enabled = true;
    friend bool operator==(const KelMediaControl&, const KelMediaControl&) = default;
};

class KelMixerDoc : public Document, public IKelMixerDoc {
public:
    // The layout's workspace format version word.
    static constexpr std::uint32_t kContentVersion = 0x00010010;
    // Pixels per ms of a timeline that has no zoom of its own.
    static constexpr double kDefaultTimelineZoom = 0.06;

    // The settings come from the profile; the makers report to ui.
    explicit KelMixerDoc(DocumentUi& ui, SettingsProfile profile = SettingsProfile(),
                         KelMakerRegistry& registry = KelMakerRegistry::instance());
    ~KelMixerDoc() override;

    KelWorkspaceSettings& settings() { return *m_settings; }
    KelLayout& layout() { return *m_layout; }
    const SettingsProfile& profile() const { return m_profile; }
    DocumentUi& ui() { return m_ui; }
    // The format-version selection shown when the "Show Version Dialog" setting is on.
    void setFormatVersionDialog(KelLayout::FormatVersionDialog dialog) {
        m_versionDialog = std::move(dialog);
    }

    // The framework's steps.
    void onNewDocument();
    void onDeleteContents();
    // Saves under path, or asks for a name when path is empty; the name always ends in
    // ".kfp". replace: the document takes the new name. False when cancelled or failed.
    bool doSave(const std::string& path, bool replace = true);

    // The Kel file of the workspace, generated and written to path as a whole; a failure is
    // shown (61222) and leaves the file as it was. False then.
    bool writeKelFile(const std::string& path);
    // Imports the Kel file at path. The workspace changes only when the file imports; a
    // failure is shown (61222). Either way the imported flag is set and hint 14 sent.
    bool importKelFile(const std::string& path);
    // The workspace in a file: a ".jiv" path is imported, any other read as a workspace. A
    // failure is shown (61379 or 61380) and leaves an empty workspace. False then.
    bool readFile(const std::string& path);
    // The commands of the File and Insert menus.
    void onFileExportKel();
    void onFileImportKel();
    void onInsertText();
    // Insert MIDI, Image, Wave or Animation: the file the person chooses, by command id.
    void onInsertFile(std::uint32_t command);
    void onEstimateSize();
    // A pasted picture: a 24-bit BMP file in the private temporary folder ("bmp" prefix) handed
    // to the makers with its path as the name, removed once they have read it. False, with the
    // failure shown, when no resource was made.
    bool insertBitmap(const kel::imagecodec::KelImage& picture);
    // The picture at 24 bits per pixel as a BMP file's bytes.
    static Bytes bmpFileBytes(const kel::imagecodec::KelImage& picture);
    // The filters of the insert commands' file prompts, for the settings' format version.
    static std::string insertFilter(std::uint32_t command, int major, int minor);
    // The name Export proposes for a document title.
    static std::string proposeKelName(const std::string& title);

    // The timeline's origin and zoom as the last save or open left them.
    double timelineOrigin() const { return m_timelineOrigin; }
    double timelineZoom() const { return m_timelineZoom; }

    // Editing operations of the views; the layout's errors pass to the caller.
    void addResources(const KelPlacementRecord& record, std::vector<std::uint32_t>& newIds);
    void addResource(const KelPlacementRecord& record);
    // force: entries of a group (an animation's frames) may move apart to fit; without it
    // such a placement raises 10178.
    bool placeResources(std::vector<KelPlacementRecord> records, std::uint32_t position, bool force = false);
    bool moveResources(std::vector<KelPlacementRecord> records);
    void removeFromPool(const std::vector<std::uint32_t>& ids);
    void removeFromLayout(const std::vector<std::uint32_t>& ids);
    // Hint 6 to every view but the sender; nothing for an id that is not in the pool.
    void selectResource(View* sender, std::uint32_t id);
    void notifyTimelineChange();
    void undo();
    void redo();

    const KelResourcePool& getResourcePool() const { return m_layout->getResourcePool(); }
    const std::string& getTypeLabel(int type) const { return m_layout->getTypeLabel(type); }
    int getTypeCounter(int type) const { return m_layout->getTypeCounter(type); }
    // The end of the generated Kel content in ms, as the last change of the layout left it:
    // working it out generates the whole file, which the timeline cannot afford per frame. It
    // is worked out once after each change, when it is first asked for.
    std::uint32_t getContentLength() const;
    // While a drag on the timeline runs, each step moves resources: the content length then
    // stays the one of the drag's start and is worked out when first asked after its end.
    void beginTimelineDrag();
    void endTimelineDrag() { m_timelineDrag = false; }
    bool timelineDragRunning() const { return m_timelineDrag; }
    const std::string& getVersionId() const { return m_layout->getFileProperties().version; }
    int getPolyphonyMode() const { return m_layout->getFileProperties().polyphonyMode; }
    bool setPolyphonyMode(int mode);
    // aac: true when a Wave resource holds AAC; otherwise true when the pool holds MIDI or
    // ADPCM or 13K speech audio.
    bool hasAudioConflict(bool aac) const;

    // The layout view's track headers, after every change of its rows or check boxes.
    void setMediaControls(std::vector<KelMediaControl> controls) { m_mediaControls = std::move(controls); }
    const std::vector<KelMediaControl>& mediaControls() const { return m_mediaControls; }

    // Conversions of the resources to a Kel format version; the codecs' errors pass to the
    // caller. convertFormatVersion narrows what the workspace uses, adaptToFormatVersion
    // widens it (the file properties dialog's step up).
    void convertFormatVersion(int major, int minor);
    void adaptToFormatVersion(int major, int minor);
    // Brings every Wave resource to the file properties' waveform audio format (0 13K speech
    // at 8000 Hz, 1 ADPCM at the settings' rate) and moves it with its new duration.
    void reconvertAudio();
    // An ADPCM Wave resource again at another rate (the audio page's rate list): decoded,
    // resampled and encoded, moved to its new duration when placed, the workspace marked
    // modified and the entry announced (hint 3). Nothing at its own rate or for other audio;
    // a codec failure is shown and leaves the resource as it was. True when it changed.
    bool changeAudioRate(std::uint32_t id, std::int32_t rate);
    // The file properties' identifier of a version; empty for one that has none.
    static std::string formatVersionIdentifier(int major, int minor);
    // The picture's Convert: it switches between its encodings (KelLayout::convertImageFormat);
    // a placed one is moved again at its place, so that its new decode lead is checked; hint 3
    // with its id, modified. False, with nothing changed, for an entry that has no other encoding.
    bool convertImageFormat(std::uint32_t id);
    // After new animation data: when the decode lead of the earliest placed frame reaches into
    // the decode time of a placed picture before it, every placed frame moves forward by the
    // overlap (warning 60007). When they cannot all move so, they are placed again, apart where
    // they must be (warning 60008). The undo history is cleared.
    void fixAnimationDecodeOverlap();

    // The steps of the File Properties command after its dialog's Update: the properties go to
    // the layout, the audio follows a changed waveform audio format; modified, hint 17.
    void applyFileProperties(const KelFileProperties& properties);
    // Convert Audio to ADPCM: formats 0 and 1 swap and the audio follows; not modified.
    void convertAudioToAdpcm();
    // The largest width and height among the placed Image resources; 0 when none is placed.
    void largestPlacedImage(int& width, int& height) const;
    // The end of the Workspace Settings command: modified when the dialog changed a value, and
    // the timeline told the frame grid (hint 16 asking, then hint 16 telling).
    void workspaceSettingsDone(bool changed);

    std::int32_t playPosition() const { return m_playPosition; }
    void setPlayPosition(std::int32_t position) { m_playPosition = position; }
    bool isImported() const { return m_imported; }
    bool isInitialised() const { return m_initialised; }
    bool loopFlag() const { return m_simulator->loop(); }
    // The link to the simulator.
    KelSimulator& simulator() { return *m_simulator; }
    bool measuresAndBeats() const { return m_measuresBeats; }
    void setMeasuresAndBeats(bool on) { m_measuresBeats = on; }

    // IKelMixerDoc
    KelPoolEntryRecord getPoolEntry(std::uint32_t id) override;
    bool saveDocument(const std::string& path) override;
    bool openDocument(const std::string& path) override;
    bool getKelFile(std::uint8_t* buffer, std::size_t& length) override;
    bool importKelBytes(std::span<const std::uint8_t> bytes) override;
    KelPoolEntryRecord insertResource(const KelResourceDescriptor& d) override;
    bool removeFromPool(std::uint32_t id) override;
    bool removeFromLayout(std::uint32_t id) override;
    bool placeResource(const KelResourceDescriptor& d) override;
    bool deleteContents() override;
    bool setFormatVersion(int major, int minor) override;
    void getFormatVersion(int& major, int& minor) override;
    bool setAudioFormat(int format) override;
    int getAudioFormat() override;
    bool setAudioRateIndex(int index) override;
    int getAudioRateIndex() override;
    void addToRecentFiles(const std::string& path) override;
    bool saveSettingsAsDefault() override;
    int getCharacterSet() override;
    std::string getTitle() override;
    bool isPixelUnits() override;
    std::string getAuthor() override;
    int getCopyrightType() override;
    std::string getCopyright() override;
    void getCreationDate(int& year, int& month, int& day) override;
    std::size_t getKelFileSize() override;
    void getSimulatorSize(int& width, int& height) override;
    bool setCharacterSet(int value) override;
    bool setTitle(const char* text) override;
    bool setImageOffsetUnits(int value) override;
    bool setAuthor(const char* text) override;
    bool setCopyrightType(int value) override;
    bool setCopyright(const char* text) override;
    bool setCreationDate(int year, int month, int day) override;
    bool setSimulatorSize(int width, int height) override;

protected:
    // The file steps of saving and opening: the workspace with its Kel file beside it, or a
    // Kel file imported. Failures are shown here; false then.
    virtual bool writeDocumentFile(const std::string& path);
    virtual bool readDocumentFile(const std::string& path);
    // The replacement options of the workspace file (tests make it fail through them).
    virtual kel::base::FileReplaceOptions workspaceReplaceOptions() const { return {}; }
    // Marks the content's length for working out again; called after every change of the
    // layout, before the views hear of it. A generation that fails keeps the previous length.
    void refreshContentLength();

private:
    void registerCommands();
    void readWorkspace(const std::string& path);
    // Whether the save may write the Kel file at path: one this document wrote, or none yet;
    // else the person is asked once.
    bool mayWriteKelFile(const std::string& path);
    // The workspace file as this document last read or wrote it, and whether a save may
    // replace path: any other file, or the same one unchanged since; else the person is asked.
    void rememberDiskState(const std::string& path, const struct stat& status, std::uint32_t crc);
    void rememberDiskState(const std::string& path);
    bool mayReplaceWorkspace(const std::string& path);
    // A Kel file beside the workspace just opened that holds what the workspace generates (on
    // the day the file names, where the workspace gives none) was written by a save of it: it
    // counts as this document's own.
    void recogniseOwnKelFile(const std::string& workspace);
    void showError(std::uint32_t id, const std::string& detail);
    // The hints of an edit's outputs, each sent only with a non-empty list, in the given order;
    // selectFlag goes with HINT_RESOURCES_ADDED.
    template <HintCode... Order>
    void sendHints(KelLayoutOutputs& out, std::uint8_t selectFlag = 0);
    template <HintCode Code>
    void sendHint(KelLayoutOutputs& out, std::uint8_t selectFlag);
    // Before an edit's hints: the content length marked for working out again, and only the net
    // changes of the tracks' use kept.
    void beforeHints(KelLayoutOutputs& out);
    // Undo and redo: one step of the layout's with its hints.
    void replayStep(void (KelLayout::*step)(int, KelLayoutOutputs&));
    void sendIds(HintCode code, const std::vector<std::uint32_t>& ids, std::uint8_t selectFlag = 0);
    void sendTracks(HintCode code, const std::vector<KelTrackKey>& tracks);
    void runFormatVersionSelection();
    // Decodes, resamples and encodes one Wave resource; a placed one gets a move request.
    void recodeAudio(KelResourceInfo& entry, KelDataAudio& audio, std::int32_t format, std::int32_t rate,
                     std::vector<KelPlacementRecord>& moves);
    void moveRecoded(std::vector<KelPlacementRecord> moves, std::vector<std::uint32_t>& changed);
    // JPEG pictures where the version needs bitmaps: each becomes a bitmap (reduced to a palette
    // under bitmap encoding 4) and goes on the changed list, or, when the bitmap is too large,
    // on the removal list with a log line.
    void convertJpegPictures(int major, int minor, std::vector<std::uint32_t>& removal,
                             std::vector<std::uint32_t>& changed);
    // Placed pictures get the version, their decode lead anew and are placed again at their
    // start with their length, so that the layout checks their decode time anew; false when
    // one no longer fits (it stays off the layout).
    bool replacePictures(int major, int minor);
    // Takes the listed ids off the layout and clears the undo history.
    void removeForVersion(const std::vector<std::uint32_t>& removal);
    void changeFileProperties(const std::function<void(KelFileProperties&)>& change);
    // Runs an interface operation: a standard exception becomes an error box and fallback.
    template <typename Result, typename Operation>
    Result guarded(Result fallback, Operation operation);
    KelPlacementRecord recordOf(const KelResourceDescriptor& d, bool withStart) const;
    KelPoolEntryRecord entryRecord(const KelResourceInfo& entry) const;

    DocumentUi& m_ui;
    SettingsProfile m_profile;
    KelMakerRegistry& m_registry;
    std::unique_ptr<KelWorkspaceSettings> m_settings;
    std::unique_ptr<KelLayout> m_layout;
    KelLayout::FormatVersionDialog m_versionDialog;
    std::int32_t m_playPosition = 0;
    bool m_imported = false;
    bool m_initialised = false;
    // The contents came from a file: the first show asks for no version.
    bool m_openedFromFile = false;
    bool m_measuresBeats = false;
    mutable std::uint32_t m_contentLength = 0;
    mutable bool m_contentLengthStale = false;
    bool m_timelineDrag = false;
    double m_timelineOrigin = 0;
    double m_timelineZoom = kDefaultTimelineZoom;
    // Kel files beside a save: written by this document, or that the person kept.
    std::set<std::string> m_ownKelFiles;
    std::set<std::string> m_keptKelFiles;
    // The workspace file this document opened or last saved: what another program's save over
    // it changes (a rename gives a new inode; a write, its size or time) and the CRC-32 of its
    // bytes, which tells whether the change is real.
    struct DiskState {
        std::string path;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        std::uint32_t crc = 0;
    };
    std::optional<DiskState> m_onDisk;
    std::vector<KelMediaControl> m_mediaControls;
    // The outputs of undo and redo steps, empty between steps (replayStep).
    KelLayoutOutputs m_stepOutputs;
    bool m_stepOutputsInUse = false;
    // Last: it goes first, telling the player to close and removing its file.
    std::unique_ptr<KelSimulator> m_simulator = std::make_unique<KelSimulator>(*this);
};

}  // namespace kel::forge::doc
