/*
 * Turns ids and exceptions into the words a person reads. Two constant tables, one with menu and
 * message texts and one with command prompts, are searched by id, and an id that a table lacks
 * gives an empty string instead of an error. fillText puts details into the "%s" places of a text,
 * and formatAppText joins it with the lookup for a single detail. fileFailure picks its wording by
 * the type of the exception it gets and builds one sentence about the file.
 */
#include "kelforgedoc/AppText.h"

#include <cctype>
#include <map>
#include <system_error>

#include "base/FileReplacement.h"
#include "base/InputFile.h"
#include "kelforgedoc/CommandIds.h"

namespace kel::forge::doc {

namespace {

const std::map<std::uint32_t, std::string>& table() {
    // Built on the first call and constant from then on, so the references that appText hands out
    // stay valid while the program runs.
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
    // Static because a reference is returned: an unknown id needs an empty string that outlives
    // the call.
    static const std::string kNone;
    const auto it = table().find(id);
    return it == table().end() ? kNone : it->second;
}

namespace {

// The commands' prompts: the status bar's description, a line feed, the short title.
const std::map<std::uint32_t, std::string>& prompts() {
    static const std::map<std::uint32_t, std::string> texts = {
        {cmd::kImportKelFile, "Imports a Kel file into the workspace\nImport Kel"},
        {cmd::kExportKelFile, "Exports the workspace as a Kel file\nExport Kel"},
        {cmd::kInsertText, "Inserts a Text\nInsert Text"},
        {cmd::kInsertMidi, "Inserts a MIDI/XMF file\nInsert MIDI/XMF"},
        {cmd::kInsertImage, "Inserts an image file\nInsert Image"},
        {cmd::kInsertWave, "Inserts a WAV file\nInsert WAV"},
        {cmd::kInsertAnimation, "Inserts an animation file\nInsert Animation"},
        {cmd::kDeleteSelection, "Delete the selection\nDelete"},
        {cmd::kEditMidi, "Edit the selected MIDI resource\nEdit MIDI"},
        {cmd::kOpenFile, "Open an existing document\nOpen"},
    };
    return texts;
}

// A model text may begin with the code that raised it: "KelFieldIo::readField> ...",
// "KelDataText::constructContents> ...", "KelMixerDoc::CreateBMPFile: ...". The rest says it.
std::string withoutCodeName(const std::string& text) {
    // Measures the leading run of letters, digits, '_' and ':'. For "KelFieldIo::readField> bad"
    // it stops at index 21, on the '>'.
    std::size_t at = 0;
    while (at < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_' || text[at] == ':'))
        ++at;
    // The run counts as a code name only with a "::" inside it. Without any "::" find returns
    // npos, which is larger than every index, so ordinary messages come back unchanged.
    if (at == 0 || text.find("::") >= at) return text;
    std::size_t rest = at;
    if (text.compare(rest, 1, ">") == 0 || text.compare(rest, 1, ":") == 0)
        ++rest;
    else if (text.compare(rest, 2, " -") == 0)
        rest += 2;
    else
        return text;
    while (rest < text.size() && text[rest] == ' ') ++rest;
    // When nothing follows the code name the whole text is kept, so that the message does not end
    // up empty.
    return rest < text.size() ? text.substr(rest) : text;
}

const char* stepWords(kel::base::FileReplaceError::Step step) {
    switch (step) {
        case kel::base::FileReplaceError::Step::Create:
            return "cannot be created in its folder";
        case kel::base::FileReplaceError::Step::Write:
            return "cannot be written";
        case kel::base::FileReplaceError::Step::Sync:
            return "cannot be flushed to disk";
        case kel::base::FileReplaceError::Step::Rename:
            return "cannot take the new contents";
    }
    // Reached only by a value that no case names; fileFailure still gets words for its sentence.
    return "cannot be written";
}

}  // namespace

// Takes what stands behind the line feed, so the prompt of kDeleteSelection gives "Delete". A
// command without a prompt, such as kUndo, gives an empty string.
std::string promptTitle(std::uint32_t id) {
    const auto it = prompts().find(id);
    if (it == prompts().end()) return {};
    const std::size_t feed = it->second.find('\n');
    return feed == std::string::npos ? it->second : it->second.substr(feed + 1);
}

// The first type that matches decides. A failed write of a.kfp reads "'a.kfp' cannot be written: "
// followed by the system's reason.
std::string fileFailure(const std::string& path, const std::exception& error) {
    const std::string name = "'" + path + "'";
    if (const auto* replace = dynamic_cast<const kel::base::FileReplaceError*>(&error))
        return name + " " + stepWords(replace->step()) + ": " + replace->code().message();
    // The input file's own text names the file already.
    if (dynamic_cast<const kel::base::InputFileError*>(&error)) return error.what();
    // The code's own message is used because what() may carry a prefix in front of the reason.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return name + ": " + system->code().message();
    return name + ": " + withoutCodeName(error.what());
}

// Fills the "%s" places from left to right. Arguments beyond the last place are dropped, and
// places without an argument stay as "%s" in the result.
std::string fillText(std::string text, const std::vector<std::string>& args) {
    std::size_t from = 0;
    for (const std::string& arg : args) {
        const std::size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, arg);
        // The search goes on behind the inserted argument, so a path that itself contains "%s" is
        // not filled by the next argument.
        from = at + arg.size();
    }
    return text;
}

// Fills only the first place: a text with two, such as kTemporaryFileFailed, needs fillText with
// both arguments.
std::string formatAppText(std::uint32_t id, const std::string& detail) {
    return fillText(appText(id), {detail});
}

}  // namespace kel::forge::doc
