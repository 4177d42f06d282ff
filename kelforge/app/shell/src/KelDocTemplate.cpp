/*
 * Keeps the application's one document with its child frames and runs the new and open commands on
 * it. Both start with prepareDocument(), which makes the document and frames the first time and
 * later reuses them once unsaved changes are dealt with. The document is then reset or filled in
 * place and its views are told, so frames and views live on from one file to the next.
 */
#include "kelforgeshell/KelDocTemplate.h"

#include <QMdiArea>
#include <QWidget>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "kelforgedoc/Document.h"
#include "kelforgedoc/SaveName.h"
#include "kelforgeshell/KelChildFrame.h"
#include "kelforgeshell/ShellIds.h"
#include "kelforgeshell/ShellText.h"

namespace kel::forge::shell {

namespace {

// The sizes of the first row of frames.
constexpr int kPropertiesWidth = 450;
constexpr int kFirstRowHeight = 350;
// What the client size loses to the frames' borders and captions.
constexpr int kClientWidthLoss = 4;
constexpr int kClientHeightLoss = 46;

// The view of a frame whose own view does not exist yet.
class EmptyView : public QWidget, public doc::View {
public:
    void onUpdate(doc::View*, doc::HintCode, doc::KelHint*) override {}
};

}  // namespace

KelDocTemplate::KelDocTemplate(QMdiArea& area, doc::DocumentUi& ui, DocumentFactory makeDocument)
    : m_area(area), m_ui(ui), m_makeDocument(std::move(makeDocument)) {}

KelDocTemplate::~KelDocTemplate() {
    // The frames go while the members still exist, so the document outlives the views added to it.
    destroyFrames();
}

KelChildFrame* KelDocTemplate::frame(int index) const {
    if (index < 0 || index >= static_cast<int>(m_frames.size())) return nullptr;
    return m_frames[index];
}

// The first row holds two frames side by side and the third takes the rest below. A client of 1004
// x 746 leaves 1000 x 700: Resources gets 550 x 350, Properties 450 x 350 beside it, and the last
// 1000 x 350 from y = 350.
QRect KelDocTemplate::frameRect(int index, QSize client) {
    const int width = client.width() - kClientWidthLoss;
    const int height = client.height() - kClientHeightLoss;
    switch (index) {
        case KelChildFrame::Resources:
            return {0, 0, width - kPropertiesWidth, kFirstRowHeight};
        case KelChildFrame::Properties:
            return {width - kPropertiesWidth, 0, kPropertiesWidth, kFirstRowHeight};
        default:
            return {0, kFirstRowHeight, width, height - kFirstRowHeight};
    }
}

// Makes the frame that m_frameIndex names and counts it down only on success. Null when the view
// factory gives no view.
KelChildFrame* KelDocTemplate::createNewFrame(doc::KelMixerDoc& document) {
    const int index = m_frameIndex;
    QWidget* view = m_makeView ? m_makeView(index, document) : new EmptyView;
    if (view == nullptr) return nullptr;
    auto* frame = new KelChildFrame(index, view);
    if (doc::View* documentView = frame->view()) document.addView(*documentView);
    m_area.addSubWindow(frame);
    // The area gives its windows the default caption: the frame takes its own back.
    frame->setWindowFlags(KelChildFrame::kFrameFlags);
    // The area's inside without its scroll bars: the viewport has its size only once the area
    // has been shown, and the frames are made while the main window is still hidden.
    frame->setGeometry(frameRect(index, m_area.contentsRect().size()));
    m_frames[index] = frame;
    --m_frameIndex;
    return frame;
}

// A frame that Qt has deleted already reads as null here, and deleting null does nothing.
void KelDocTemplate::destroyFrames() {
    for (auto& frame : m_frames) {
        delete frame.data();
        frame = nullptr;
    }
}

// True means the caller may replace the content. A save that fails counts like Cancel, so the
// changes are not lost.
bool KelDocTemplate::saveModified(doc::KelMixerDoc& document) {
    if (!document.isModified()) return true;
    const QString text = shellText(ids::kAskToSave).arg(QString::fromStdString(document.documentTitle()));
    switch (m_ui.messageBox(ids::kAskToSave, text.toStdString(), doc::MessageIcon::Warning,
                            doc::MessageButtons::YesNoCancel)) {
        case doc::MessageResult::Yes:
            return document.doSave(document.pathName());
        case doc::MessageResult::No:
            return true;
        default:
            return false;
    }
}

bool KelDocTemplate::prepareDocument(bool makeVisible) {
    // With a document present its frames are kept as they are, and makeVisible has no effect.
    if (m_document) return saveModified(*m_document);
    std::unique_ptr<doc::KelMixerDoc> made = m_makeDocument ? m_makeDocument() : nullptr;
    if (!made) {
        m_ui.messageBox(ids::kNoDocument, shellText(ids::kNoDocument).toStdString(), doc::MessageIcon::Error,
                        doc::MessageButtons::Ok);
        return false;
    }
    m_frameIndex = KelChildFrame::Layout;
    // createNewFrame() lowers the index from Layout to 0; -1 means that every frame exists.
    while (m_frameIndex != -1) {
        if (createNewFrame(*made) == nullptr) {
            // The frames go first, while made still holds the document their views were added to.
            destroyFrames();
            m_frameIndex = KelChildFrame::Layout;
            m_ui.messageBox(ids::kNoDocument, shellText(ids::kNoDocument).toStdString(),
                            doc::MessageIcon::Error, doc::MessageButtons::Ok);
            return false;
        }
    }
    m_frameIndex = KelChildFrame::Layout;
    // Set only when all frames exist, so after a failure the next call starts afresh.
    m_document = std::move(made);
    for (int index = KelChildFrame::Layout; index >= 0; --index)
        if (makeVisible && m_frames[index]) m_frames[index]->show();
    return true;
}

// Null when the user cancels, a wanted save fails or no document can be made; a document already
// present then stays as it was.
doc::KelMixerDoc* KelDocTemplate::openNewDocument(bool makeVisible) {
    if (!prepareDocument(makeVisible)) return nullptr;
    doc::KelMixerDoc& document = *m_document;
    setDefaultTitle(document);
    document.setPathName({});
    document.onNewDocument();
    document.updateAllViews(nullptr, doc::HintCode::HINT_NONE);
    return &document;
}

namespace {

// Asks the file system first, which also sees through links. When that finds no match, as for
// files that do not exist, the tidied paths are compared: "a/./b.kfp" equals "a/b.kfp".
bool samePath(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

}  // namespace

// 5 for the file that is open now, 4 for the endings .kfp and .jiv, 3 for anything else. A
// document without a path never counts as open.
int KelDocTemplate::matchConfidence(const std::string& path) const {
    if (m_document && !m_document->pathName().empty() && samePath(m_document->pathName(), path)) return 5;
    const std::string extension = doc::lowerExtension(path);
    return extension == ".kfp" || extension == ".jiv" ? 4 : 3;
}

doc::KelMixerDoc* KelDocTemplate::openDocumentFile(const std::string& path, bool makeVisible) {
    if (!prepareDocument(makeVisible)) return nullptr;
    doc::KelMixerDoc& document = *m_document;
    std::string fileToOpen = path;
    std::string workspaceName = path;
    bool opened = false;
    {
        doc::WaitCursor wait(m_ui);
        document.setModified(false);
        if (doc::lowerExtension(path) == ".jiv") {
            // For song.jiv the document is named song.kfp, so a later save does not go to the
            // imported file. If song.kfp can be read and the user agrees, it is opened instead of
            // the import.
            workspaceName = std::filesystem::path(path).replace_extension(".kfp").string();
            if (std::ifstream(workspaceName).is_open() &&
                m_ui.ask(ids::kWorkspaceFound, shellText(ids::kWorkspaceFound).toStdString()))
                fileToOpen = workspaceName;
        }
        opened = document.readFile(fileToOpen);
    }
    if (!opened) {
        // prepareDocument() has already let go of the old content, so a failed read leaves an
        // untitled document without a path and not the former name.
        setDefaultTitle(document);
        document.setPathName({});
        document.setModified(false);
        document.updateAllViews(nullptr, doc::HintCode::HINT_NONE);
        return nullptr;
    }
    // The list gets the file that was read, which after an import is the .jiv and not the
    // workspace name.
    m_ui.addToRecentFiles(fileToOpen);
    document.setPathName(workspaceName);
    // Reading and naming are no edits, so the document starts out unmodified.
    document.setModified(false);
    document.updateAllViews(nullptr, doc::HintCode::HINT_NONE);
    return &document;
}

void KelDocTemplate::setDefaultTitle(doc::KelMixerDoc& document) {
    const std::string name = kDocumentName;
    document.setDefaultTitle(name.empty() ? shellText(ids::kUntitled).toStdString() : name);
}

}  // namespace kel::forge::shell
