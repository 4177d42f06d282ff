// The document's files: the workspace saved and opened, the Kel file beside each save, Kel
// export and import, and the commands that bring media files into the workspace.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/Crc32.h"
#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/InputFile.h"
#include "base/SharedBytes.h"
#include "base/TempFile.h"
#include "kelforge/KelFieldIo.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforge/ModelError.h"
#include "kelforgedoc/AppText.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/SaveName.h"
#include "kelforgedoc/WorkspaceSettingsCheck.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderDate.h"

namespace kel::forge::doc {

namespace {

// The largest Kel file and media file a command reads: far beyond what a handset plays.
constexpr std::uint64_t kMaxKelBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMaxMediaBytes = std::uint64_t{256} << 20;
// The same limit as kelforge-cli's, refused before anything is read.
constexpr std::uint64_t kMaxWorkspaceBytes = KelWorkspaceFile::kMaxFileBytes;

// Only the last extension is swapped: "/a/mix.v2.abc" gives "/a/mix.v2.jiv", and a name without an
// extension gains one. Workspaces that differ just in their extension therefore share one Kel
// file.
std::string kelFileBeside(const std::string& workspace) {
    return std::filesystem::path(workspace).replace_extension(".jiv").string();
}

// One integer holds the whole stamp, so two times compare with a single ==: 2 s and 5 ns become
// 2000000005.
std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The CRC-32 of a whole file, read a piece at a time; nothing when it cannot be read.
std::optional<std::uint32_t> crcOfFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a pipe nobody writes to, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    const kel::base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) return std::nullopt;
    // 64 KiB at a time, so memory use does not grow with the file.
    std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    std::uint32_t crc = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), piece.data(), piece.size());
        // A signal came before any data: nothing was consumed, so the same read is simply tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        // End of file. An empty file returns the starting value 0, which is a result and not the
        // "cannot be read" case.
        if (got == 0) return crc;
        // The sum so far goes back in, so the pieces give the same value as one call over the
        // whole file. readWorkspace takes its sum in one call, and mayReplaceWorkspace compares
        // the two.
        crc = kel::base::crc32(std::span(piece.data(), static_cast<std::size_t>(got)), crc);
    }
}

}  // namespace

// For a caller that has just the path: the file is read for its sum and then asked for its status.
// readWorkspace has both already and uses the overload below.
void KelMixerDoc::rememberDiskState(const std::string& path) {
    struct stat status {};
    const std::optional<std::uint32_t> crc = crcOfFile(path);
    if (!crc || ::stat(path.c_str(), &status) != 0) {
        // Without a record mayReplaceWorkspace lets a save through unasked, so a stale one must
        // not stay behind for a file that could not be read.
        m_onDisk.reset();
        return;
    }
    rememberDiskState(path, status, *crc);
}

// One file is remembered at a time; a new record replaces the last. Device and inode are kept
// beside size and time because a file renamed over this path can match the old size and still be
// another file.
void KelMixerDoc::rememberDiskState(const std::string& path, const struct stat& status, std::uint32_t crc) {
    m_onDisk = DiskState{path,
                         static_cast<std::uint64_t>(status.st_dev),
                         static_cast<std::uint64_t>(status.st_ino),
                         static_cast<std::uint64_t>(status.st_size),
                         nanoseconds(status.st_mtim),
                         crc};
}

// True means the save may go ahead. The question is put when the path is the remembered one and
// its content is no longer what was recorded; another path passes here at once.
bool KelMixerDoc::mayReplaceWorkspace(const std::string& path) {
    if (!m_onDisk || m_onDisk->path != path) return true;
    struct stat status {};
    // Gone since: nothing of another's to lose.
    if (::stat(path.c_str(), &status) != 0) return true;
    // The cheap test comes first: as long as these four values agree the file is not read again.
    const bool same = static_cast<std::uint64_t>(status.st_dev) == m_onDisk->device &&
                      static_cast<std::uint64_t>(status.st_ino) == m_onDisk->inode &&
                      static_cast<std::uint64_t>(status.st_size) == m_onDisk->size &&
                      nanoseconds(status.st_mtim) == m_onDisk->modifiedNs;
    // Touched or written again with the same bytes: no change to lose either.
    if (same || crcOfFile(path) == m_onDisk->crc) return true;
    // Also reached when the file exists but cannot be read: an empty sum equals no recorded one,
    // so the user decides.
    return m_ui.ask(txt::kWorkspaceChangedOnDisk, formatAppText(txt::kWorkspaceChangedOnDisk, path));
}

// The id does double duty: it picks the text that the detail is put into, and it identifies the
// box to the interface.
void KelMixerDoc::showError(std::uint32_t id, const std::string& detail) {
    m_ui.messageBox(id, formatAppText(id, detail), MessageIcon::Error, MessageButtons::Ok);
}

// --- saving --------------------------------------------------------------------------------------

bool KelMixerDoc::mayWriteKelFile(const std::string& path) {
    // Written by an earlier save or recognised on opening: replaced without a question.
    if (m_ownKelFiles.count(path) != 0) return true;
    // exists() also returns false when the path cannot be examined. The error is checked with it,
    // so such a path is not taken for a free name and goes on to the question.
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) return true;
    // The user has said no to this path before. Later saves skip the Kel file quietly instead of
    // asking each time, until the path leaves the set.
    if (m_keptKelFiles.count(path) != 0) return false;
    if (m_ui.ask(txt::kReplaceKelFile, formatAppText(txt::kReplaceKelFile, path))) return true;
    m_keptKelFiles.insert(path);
    return false;
}

// Ownership is proved by content: the Kel file is generated again from the loaded workspace and
// compared byte for byte. The layout must therefore be fully read before this is called. A match
// lets later saves replace the file unasked; anything else leaves the decision to mayWriteKelFile.
void KelMixerDoc::recogniseOwnKelFile(const std::string& workspace) {
    const std::string kelPath = kelFileBeside(workspace);
    // Earlier answers about this path go first, since both the file and the workspace may have
    // changed since they were given.
    m_ownKelFiles.erase(kelPath);
    m_keptKelFiles.erase(kelPath);
    std::error_code error;
    // With nothing there, or a folder in its place, both sets stay without the path and the next
    // save decides afresh.
    if (!std::filesystem::is_regular_file(kelPath, error)) return;
    try {
        const kel::base::SharedBytes file = kel::base::SharedBytes::readFile(kelPath, kMaxKelBytes);
        kel::model::KelFile written;
        written.parse(file.span());
        std::optional<KelLayout::Day> day;
        // The file's own date is handed to the generator, so that a file made on an earlier day
        // can still match. A file with no date subchunk leaves the day empty; with several, the
        // last one counts.
        for (const auto& subchunk : written.subchunks) {
            if (subchunk->getType() != kel::model::KelHeaderSubchunk::kTypeDate) continue;
            KelLayout::Day named;
            // The cast rests on the type test just above: only a date subchunk gets this far.
            static_cast<const kel::model::KelHeaderDate&>(*subchunk).getDate(named.year, named.month,
                                                                             named.day);
            day = named;
        }
        Bytes generated;
        m_layout->generateKelFile(generated, day);
        // The form with both ends compares the lengths too, so a file that merely begins with the
        // generated bytes does not match.
        if (std::equal(generated.begin(), generated.end(), file.begin(), file.end()))
            m_ownKelFiles.insert(kelPath);
    } catch (const std::exception&) {
        // A file that does not parse, or a workspace that does not generate: not this one's.
    }
}

// Used by saving and by export. The file is generated completely in memory before the one on disk
// is touched, so a layout that cannot be generated leaves the old file as it was. A failure is
// shown here and callers just get false.
bool KelMixerDoc::writeKelFile(const std::string& path) {
    try {
        WaitCursor wait(m_ui);
        Bytes bytes;
        m_layout->generateKelFile(bytes);
        kel::base::FileReplaceOptions options;
        options.documentMode = true;
        kel::base::replaceFile(path, bytes, options);
        return true;
    } catch (const std::exception& error) {
        showError(txt::kErrorOpeningFile, fileFailure(path, error));
    }
    return false;
}

// The result speaks for the workspace file alone: true can come back although the Kel file was
// refused or failed.
bool KelMixerDoc::writeDocumentFile(const std::string& path) {
    // The Kel file beside it first; its failures are shown and saving goes on.
    const std::string kelPath = kelFileBeside(path);
    // The question comes before the work: after a no, nothing is generated. After a successful
    // write the path counts as this document's own, so the next save does not ask.
    if (mayWriteKelFile(kelPath) && writeKelFile(kelPath)) {
        m_keptKelFiles.erase(kelPath);
        m_ownKelFiles.insert(kelPath);
    }
    try {
        // The hint carries values both ways. It starts with the members' values, the views may
        // overwrite them, and the result is read back. With no view to answer, the known values
        // are saved. This must happen before the parts are put together, which take their timeline
        // from the hint.
        KelHintTimelineInfo timeline(true);
        timeline.origin = m_timelineOrigin;
        timeline.zoom = m_timelineZoom;
        updateAllViews(nullptr, HintCode::HINT_TIMELINE_INFO, &timeline);
        m_timelineOrigin = timeline.origin;
        m_timelineZoom = timeline.zoom;
        const KelWorkspaceParts parts{*m_settings,
                                      {timeline.origin, timeline.zoom},
                                      m_layout->getFileProperties(),
                                      m_layout->getResourcePool()};
        kel::base::FileReplaceOptions options = workspaceReplaceOptions();
        options.documentMode = true;
        KelWorkspaceFile::writeFile(parts, path, options);
        return true;
    } catch (const std::exception& error) {
        showError(txt::kErrorStoringData, fileFailure(path, error));
    } catch (...) {
        showError(txt::kUnknownErrorStoringData, {});
    }
    return false;
}

// --- opening ---------------------------------------------------------------------------------------

void KelMixerDoc::readWorkspace(const std::string& path) {
    // Refused by its size before anything is read; what the save later checks against is what
    // was read here.
    const kel::base::InputFile opened = kel::base::openInputFile(path, kMaxWorkspaceBytes);
    // The bytes come from the file already opened, not from the path again, so the status recorded
    // below belongs to these very bytes even if the path is replaced meanwhile.
    const kel::base::SharedBytes file(kel::base::readInputFile(opened, path, kMaxWorkspaceBytes));
    // The scope covers the head and the layout's part, since both are read out of this one buffer.
    const KelFieldIo::SharedReadScope scope(file);
    KelWorkspace head;
    // The head starts from the present settings, so a value that reading does not set keeps what
    // it had.
    head.settings = *m_settings;
    BytePtr pos = nullptr;
    BytePtr end = nullptr;
    // Reads the settings and the timeline and leaves pos and end around the rest, which the layout
    // reads further down.
    KelWorkspaceFile::readHead(file.span(), head, pos, end);
    *m_settings = head.settings;
    // The settings are already in place here. If this or a later step throws, readDocumentFile
    // puts the old ones back.
    checkWorkspaceSettings(*m_settings);
    // A workspace of version 1.1 or earlier skips this block: the timeline members keep their
    // values and the views get no timeline hint.
    if (head.version > workspaceVersion(1, 1)) {
        // The timeline divides by its zoom: one that is no use starts it afresh.
        const double zoom = head.timeline.scale;
        const double origin = head.timeline.leftEdgeTime;
        // A zoom of 0, below 0, infinite or not a number discards the origin with it, even a good
        // one. A zoom of 2 with an unusable origin keeps the 2 and starts at 0.
        if (std::isfinite(zoom) && zoom > 0) {
            m_timelineZoom = zoom;
            m_timelineOrigin = std::isfinite(origin) ? origin : 0;
        } else {
            m_timelineZoom = kDefaultTimelineZoom;
            m_timelineOrigin = 0;
        }
        // The same hint as in saving, built with false: here the values go out to the views and
        // are not read back.
        KelHintTimelineInfo timeline(false);
        timeline.origin = m_timelineOrigin;
        timeline.zoom = m_timelineZoom;
        timeline.displayGridlines = m_settings->displayGridlines;
        timeline.framesPerSecond = m_settings->framesPerSecond;
        updateAllViews(nullptr, HintCode::HINT_TIMELINE_INFO, &timeline);
    }
    // The layout notes here what it created; the hints below tell the views from these lists.
    std::vector<std::uint32_t> added;
    std::vector<std::uint32_t> placed;
    std::vector<KelTrackKey> used;
    m_layout->readWorkspace(pos, end, head.version, added, placed, used);
    // Recorded once the layout has been read, so a file that fails leaves no record. The status is
    // the one taken at opening: a change made during the read shows up as a difference at the next
    // save.
    rememberDiskState(path, opened.status, kel::base::crc32(file.span()));
    // Opening is not an edit: the undo history starts empty.
    m_layout->clearHistory();
    refreshContentLength();
    // Resources are announced before tracks, and both before placements; importKelBytes keeps the
    // same order.
    sendIds(HintCode::HINT_RESOURCES_ADDED, added, 0);
    sendTracks(HintCode::HINT_TRACKS_ADDED, used);
    sendIds(HintCode::HINT_PLACEMENTS_ADDED, placed);
    updateAllViews(nullptr, HintCode::HINT_SETTINGS_CHANGED);
}

// A Kel file, whatever the case of its extension, is imported instead and reports its own errors.
// For a workspace, a failure restores the settings and clears the contents, because readWorkspace
// fills the live document as it goes.
bool KelMixerDoc::readDocumentFile(const std::string& path) {
    if (lowerExtension(path) == ".jiv") return importKelFile(path);
    const KelWorkspaceSettings before = *m_settings;
    try {
        readWorkspace(path);
        // Has to follow the complete read, as it generates a Kel file from the layout.
        recogniseOwnKelFile(path);
        return true;
    } catch (const std::exception& error) {
        showError(txt::kErrorLoadingData, fileFailure(path, error));
    } catch (...) {
        showError(txt::kUnknownErrorLoadingData, {});
    }
    // What was read is no workspace: none of it stays bound to the file.
    *m_settings = before;
    onDeleteContents();
    return false;
}

// Clears the document and its disk record before reading, so after a failed open neither the old
// contents nor the old file's state remains. The document counts as initialised again whether or
// not the read worked.
bool KelMixerDoc::readFile(const std::string& path) {
    m_onDisk.reset();
    m_initialised = false;
    onDeleteContents();
    const bool read = readDocumentFile(path);
    m_initialised = true;
    m_openedFromFile = read;
    if (!read) return false;
    // Importing marks the document modified. Opening a Kel file as the document ends here and
    // clears that mark, while the import command leaves it set.
    setModified(false);
    return true;
}

// A file that cannot be read still ends with the import-done hint, as importKelBytes does on its
// own paths, so views hear of the end either way.
bool KelMixerDoc::importKelFile(const std::string& path) {
    Bytes bytes;
    try {
        const kel::base::SharedBytes file = kel::base::SharedBytes::readFile(path, kMaxKelBytes);
        bytes.assign(file.begin(), file.end());
    } catch (const std::exception& error) {
        showError(txt::kErrorOpeningFile, fileFailure(path, error));
        m_imported = true;
        updateAllViews(nullptr, HintCode::HINT_IMPORT_DONE);
        return false;
    }
    return importKelBytes(bytes);
}

// On failure the error is shown and the current workspace, its settings included, stays as it was.
bool KelMixerDoc::importKelBytes(std::span<const std::uint8_t> bytes) {
    // The file is imported into a layout of its own: the workspace changes only when it imports.
    auto settings = std::make_unique<KelWorkspaceSettings>(*m_settings);
    // The new layout is built on the copied settings. They live on the heap, so handing the
    // pointer to m_settings later does not move the object the layout was built on.
    auto layout = std::make_unique<KelLayout>(*settings, kContentVersion, m_registry, &m_ui);
    std::vector<std::uint32_t> added;
    std::vector<std::uint32_t> placed;
    std::vector<KelTrackKey> used;
    std::map<int, std::uint32_t> unhandled;
    bool imported = false;
    try {
        WaitCursor wait(m_ui);
        layout->openKelFile(bytes, added, placed, used, unhandled);
        layout->clearHistory();
        imported = true;
    } catch (const std::exception& error) {
        showError(txt::kErrorOpeningFile, error.what());
    }
    if (imported) {
        // Runs while the old layout and settings are still in place, and after the import has
        // succeeded.
        onDeleteContents();
        // The layout goes before the settings it refers to.
        m_layout = std::move(layout);
        m_settings = std::move(settings);
        refreshContentLength();
        sendIds(HintCode::HINT_RESOURCES_ADDED, added, 0);
        sendTracks(HintCode::HINT_TRACKS_ADDED, used);
        sendIds(HintCode::HINT_PLACEMENTS_ADDED, placed);
        updateAllViews(nullptr, HintCode::HINT_SETTINGS_CHANGED);
        // The imported content is not yet in any workspace file.
        setModified(true);
    }
    m_imported = true;
    updateAllViews(nullptr, HintCode::HINT_IMPORT_DONE);
    return imported;
}

// --- commands --------------------------------------------------------------------------------------

std::string KelMixerDoc::proposeKelName(const std::string& title) {
    // Just the last dot counts: "a.b.c" gives "a.b.jiv", and "song" gives "song.jiv".
    const std::size_t dot = title.rfind('.');
    return (dot == std::string::npos ? title : title.substr(0, dot)) + ".jiv";
}

std::string KelMixerDoc::insertFilter(std::uint32_t command, int major, int minor) {
    // Compares the version as a pair. 5.20 gets the longer audio list but the short MIDI one, 5.30
    // gets both long ones, and so does 6.0, whose minor number no longer matters.
    const auto atLeast = [&](int wantMinor) { return major > 5 || (major == 5 && minor >= wantMinor); };
    switch (command) {
        case cmd::kInsertMidi:
            return atLeast(30)
                       ? "All Files (*.mid *.xmf *.mxmf);;MIDI Files (*.mid);;XMF Files (*.xmf *.mxmf)"
                       : "All Files (*.mid)";
        case cmd::kInsertImage:
            return "Image files (*.png *.jpg *.bmp *.gif)";
        case cmd::kInsertWave:
            return atLeast(20) ? "Audio files (*.wav *.dwa *.aac *.mp4)" : "Audio files (*.wav *.dwa)";
        case cmd::kInsertAnimation:
            return "Animation files (*.wpj *.mor *.wex)";
        default:
            return "All Files (*)";
    }
}

void KelMixerDoc::onFileExportKel() {
    const auto chosen = m_ui.promptSaveName(SavePrompt::ExportKel, proposeKelName(documentTitle()));
    if (!chosen || chosen->empty()) return;
    // Export goes straight to the writer: the sets of own and kept Kel files serve saving and are
    // neither asked nor changed here.
    writeKelFile(*chosen);
}

void KelMixerDoc::onFileImportKel() {
    const auto chosen = m_ui.promptOpenName(cmd::kImportKelFile, "Kel files (*.jiv);;All Files (*)");
    if (!chosen || chosen->empty()) return;
    // A file that failed to import is not put among the recent ones.
    if (importKelFile(*chosen)) m_ui.addToRecentFiles(*chosen);
}

void KelMixerDoc::onInsertText() {
    const auto text = m_ui.promptText();
    // Only a cancelled prompt stops here. An empty text goes on, unlike an empty file name in the
    // other commands.
    if (!text) return;
    KelPlacementRecord record;
    // The flags tell which fields of the record are filled in. The text serves as both name and
    // data, the data without a terminating zero.
    record.flags = KelPlacementRecord::kNameSet | KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record.name = *text;
    record.type = static_cast<int>(KelLayoutType::Text);
    record.data.assign(text->begin(), text->end());
    std::vector<std::uint32_t> ids;
    try {
        addResources(record, ids);
        // A maker that made nothing leaves an empty id.
        for (const std::uint32_t id : ids)
            if (id == 0) showError(txt::kNoTextResource, {});
        // No id at all shows the message once, while the loop above shows it for each zero id.
        if (ids.empty()) showError(txt::kNoTextResource, {});
    } catch (const KelModelError& error) {
        // A model error brings its own message id to the box; the general handler below has just 0
        // to give.
        m_ui.messageBox(error.messageId(), error.what(), MessageIcon::Error, MessageButtons::Ok);
    } catch (const std::exception& error) {
        m_ui.messageBox(0, error.what(), MessageIcon::Error, MessageButtons::Ok);
    }
    setModified(true);
}

void KelMixerDoc::onInsertFile(std::uint32_t command) {
    // The file types offered depend on the version in the workspace settings.
    const auto chosen = m_ui.promptOpenName(
        command, insertFilter(command, m_settings->majorVersion, m_settings->minorVersion));
    if (!chosen || chosen->empty()) return;
    try {
        WaitCursor wait(m_ui);
        const kel::base::SharedBytes file = kel::base::SharedBytes::readFile(*chosen, kMaxMediaBytes);
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kNameSet | KelPlacementRecord::kDataSet;
        // The resource is named after the file without its folder.
        record.name = std::filesystem::path(*chosen).filename().string();
        switch (command) {
            case cmd::kInsertMidi:
                record.type = static_cast<int>(KelLayoutType::Midi);
                break;
            case cmd::kInsertImage:
                record.type = static_cast<int>(KelLayoutType::Image);
                break;
            case cmd::kInsertWave:
                record.type = static_cast<int>(KelLayoutType::Wave);
                break;
            default:
                break;
        }
        // An animation goes in with no type stated, since the command does not settle it; the flag
        // stays off so the record does not claim one.
        if (command != cmd::kInsertAnimation) record.flags |= KelPlacementRecord::kTypeSet;
        record.data.assign(file.begin(), file.end());
        std::vector<std::uint32_t> ids;
        // What enters the pool marks the workspace modified; a refused file leaves it as it was.
        addResources(record, ids);
    } catch (const std::exception& error) {
        showError(txt::kErrorOpeningFile, fileFailure(*chosen, error));
    }
}

void KelMixerDoc::onEstimateSize() {
    try {
        // Estimating works on the live layout; what it throws ends in a message box, not in the
        // caller.
        WaitCursor wait(m_ui);
        m_ui.estimateSize(*m_layout);
    } catch (const std::exception& error) {
        showError(txt::kErrorOpeningFile, error.what());
    }
}

// Gives a 24-bit BMP whatever the depth of the picture. The work is done on a copy, so the
// caller's picture keeps its palette.
Bytes KelMixerDoc::bmpFileBytes(const kel::imagecodec::KelImage& picture) {
    kel::imagecodec::KelImage colours = picture;
    // The loop below treats each pixel as a colour, so a picture with a palette is expanded first.
    if (colours.paletteEntryCount() != 0) colours.expandPalette();
    kel::imagecodec::KelImage deep(24, colours.width(), colours.height());
    const auto from = colours.pixels();
    const auto to = deep.mutablePixels();
    // The top byte is dropped: 0xFF102030 becomes 0x102030. Both sizes bound the loop, so neither
    // buffer is overrun if they differ.
    for (std::size_t i = 0; i < to.size() && i < from.size(); ++i) to[i] = from[i] & 0xFFFFFF;
    Bytes bytes;
    if (deep.encode(kel::imagecodec::KelImageCodec::Bmp, bytes, {}) != 0)
        throw std::runtime_error(appText(txt::kCannotWriteBmp));
    return bytes;
}

// True means at least one resource was made. Each step on the temporary file has its own catch,
// which swaps the system's error for the text of that step; the outer catch shows it.
bool KelMixerDoc::insertBitmap(const kel::imagecodec::KelImage& picture) {
    try {
        const Bytes bytes = bmpFileBytes(picture);
        std::unique_ptr<kel::base::TempFile> file;
        try {
            file = kel::base::TempFile::create("bmp", ".bmp");
        } catch (const std::exception&) {
            throw std::runtime_error(appText(txt::kCannotCreateBmp));
        }
        try {
            file->write(bytes);
        } catch (const std::exception&) {
            throw std::runtime_error(appText(txt::kCannotWriteBmp));
        }
        try {
            file->close();
        } catch (const std::exception&) {
            throw std::runtime_error(appText(txt::kCannotCloseBmp));
        }
        KelPlacementRecord record;
        // Data alone is flagged. The temporary file's path is filled in as the name but not marked
        // as set, and no type is stated.
        record.flags = KelPlacementRecord::kDataSet;
        record.name = file->path().string();
        record.data = bytes;
        std::vector<std::uint32_t> ids;
        try {
            // A refusal here is shown with the file-error text and ends the call, so the outer
            // handler does not report it a second time.
            addResources(record, ids);
        } catch (const std::exception& error) {
            showError(txt::kErrorOpeningFile, error.what());
            return false;
        }
        return !ids.empty();
        // The temporary file goes with its object: the makers keep the bytes, not the file.
    } catch (const std::exception& error) {
        m_ui.messageBox(0, error.what(), MessageIcon::Error, MessageButtons::Ok);
    }
    return false;
}

}  // namespace kel::forge::doc
