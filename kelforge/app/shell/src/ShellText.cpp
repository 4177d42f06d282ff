/*
 * Gives the shell its texts by numeric id, for titles, messages and menu entries. shellText looks
 * in the table here and then turns to the document library's texts. commandText builds on it and
 * cuts the result down to the part after the first line feed.
 */
#include "kelforgeshell/ShellText.h"

#include <map>

#include "kelforgedoc/AppText.h"
#include "kelforgeshell/ShellIds.h"

namespace kel::forge::shell {

namespace {

// Built on the first call and kept until the program ends, so callers need not care about the
// order in which static objects are initialised.
const std::map<std::uint32_t, const char*>& table() {
    static const std::map<std::uint32_t, const char*> texts = {
        {ids::kMainFrame, "Kelforge"},
        {ids::kFrameTitles + 0, "Resources"},
        {ids::kFrameTitles + 1, "Properties"},
        {ids::kFrameTitles + 2, "Layout"},
        {ids::kVersionNote,
         "The tool functions you can use depend on the handset you target: choose the version "
         "its player supports. Each version adds to the one before it:\n"
         "Kel 3.0: ADPCM wave audio.\n"
         "Kel 4.1: polyphony modes for the MIDI synthesizer.\n"
         "Kel 4.3: AAC wave audio.\n"
         "Kel 4.4: DLS instrument banks."},
        {ids::kBrowserFailed, "Error launching web browser"},
        {ids::kReadmeFailed, "Unable to Open README file."},
        {ids::kWorkspaceFound,
         "A corresponding workspace file was found, would you like to load the workspace?  Not doing so "
         "will overwrite the workspace file."},
        {ids::kAskToSave, "Save changes to %1?"},
        {ids::kNoDocument, "Failed to create empty document."},
        {ids::kStatusModified, "MOD"},
        {cmd::kFileNew, "&New\tCtrl+N"},
        {cmd::kFileOpen, "&Open...\tCtrl+O"},
        {cmd::kFileSave, "&Save\tCtrl+S"},
        {cmd::kFileSaveAs, "Save &As..."},
        {cmd::kRecentFile1, "Recent File"},
        {cmd::kEditCopy, "&Copy\tCtrl+C"},
        {cmd::kEditPaste, "&Paste\tCtrl+V"},
        {cmd::kAbout, "&About Kelforge..."},
        {cmd::kExit, "E&xit"},
        {cmd::kHelpIndex, "&Help Topics"},
        {cmd::kViewToolbar, "&Toolbar"},
        {cmd::kViewStatusBar, "&Status Bar"},
        {cmd::kMeasuresBeats, "&Measures/Beats"},
        {cmd::kLogWindow, "&Log Window"},
        {cmd::kSubmitBug, "Submit A Bug"},
        {cmd::kListBugs, "List Bugs"},
    };
    return texts;
}

}  // namespace

// An id present in both places gets the text from this table. Placeholders such as %1 come back
// unfilled, for the caller to replace.
QString shellText(std::uint32_t id) {
    if (const auto it = table().find(id); it != table().end()) return QString::fromUtf8(it->second);
    return QString::fromStdString(doc::appText(id));
}

QString commandText(std::uint32_t id) {
    const QString text = shellText(id);
    // "Saves the file\nSave" would give "Save". A text without a line feed comes back whole, so
    // "&New\tCtrl+N" keeps its tab and shortcut.
    const qsizetype feed = text.indexOf(u'\n');
    return feed < 0 ? text : text.mid(feed + 1);
}

}  // namespace kel::forge::shell
