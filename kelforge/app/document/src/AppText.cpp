#include "kelforgedoc/AppText.h"

#include <map>

#include "kelforgedoc/CommandIds.h"

namespace kel::forge::doc {

namespace {

const std::map<std::uint32_t, std::string>& table() {
    static const std::map<std::uint32_t, std::string> texts = {
        {cmd::kImportKelFile, "&Import Kel File..."},
        {cmd::kExportKelFile, "&Export Kel File..."},
        {cmd::kInsertText, "&Text\tCtrl+T"},
        {cmd::kInsertMidi, "&MIDI\tCtrl+M"},
        {cmd::kInsertImage, "&Image\tCtrl+I"},
        {cmd::kInsertWave, "&Wave\tCtrl+W"},
        {cmd::kFileProperties, "JIV &File Properties\tCtrl+F"},
        {cmd::kConvertAudioToAdpcm, "&Convert Audio to ADPCM\tAlt+C"},
        {cmd::kWorkspaceSettings, "&Workspace Settings"},
        {cmd::kEstimateSize, "Estimate .JIV Size"},
        {cmd::kViewReadme, "&View README"},
        {cmd::kUndo, "&Undo\tCtrl+Z"},
        {cmd::kRedo, "&Redo\tCtrl+Y"},
        {cmd::kStart, "&Start"},
        {cmd::kPause, "&Pause"},
        {cmd::kStop, "S&top"},
        {cmd::kPlayCuePoints, "P&lay Cue Points"},
        {cmd::kLoopPlayback, "Loop Play&back"},
        {txt::kPlayerNotFound, "Could not locate player program!"},
        {txt::kTemporaryFileFailed, "Error exporting to temporary file %s: %s"},
        {txt::kNoTextResource, "Could not create text resource"},
        {txt::kErrorOpeningFile, "Error opening file: %s"},
        {txt::kErrorStoringData, "Error storing data: %s"},
        {txt::kUnknownErrorStoringData, "Unknown error storing data"},
        {txt::kErrorLoadingData, "Error loading data: %s"},
        {txt::kUnknownErrorLoadingData, "Unknown error loading data"},
        {txt::kCannotCreateBmp, "KelMixerDoc::CreateBMPFile: Unable to create BMP file"},
        {txt::kCannotWriteBmp, "KelMixerDoc::CreateBMPFile: Unable to write to BMP file"},
        {txt::kCannotCloseBmp, "KelMixerDoc::CreateBMPFile: Unable to close file"},
        {txt::kReplaceKelFile,
         "The Kel file %s was not written from this workspace.\nDo you want to replace it with the "
         "workspace's Kel file?"},
        {txt::kReplaceWorkspace, "%s already exists.\nDo you want to replace it?"},
        {txt::kWorkspaceChangedOnDisk, "%s changed on disk since it was opened - replace it?"},
        {txt::kNoCuePoints,
         "Warning: This Kel file does not contain cue points.  Simulator will play contents of entire file."},
        {txt::kUntitled, "Untitled"},
    };
    return texts;
}

}  // namespace

const std::string& appText(std::uint32_t id) {
    static const std::string kNone;
    const auto it = table().find(id);
    return it == table().end() ? kNone : it->second;
}

std::string formatAppText(std::uint32_t id, const std::string& detail) {
    std::string text = appText(id);
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, detail);
    return text;
}

}  // namespace kel::forge::doc
