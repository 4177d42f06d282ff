#pragma once
// Makes the application's one document and its three child frames, and keeps the
// one-document rule: every later New reuses the document and its frames. Frames are made in
// the order Layout, Properties, Resources and placed in a fixed arrangement inside the MDI
// area.

#include <QPointer>
#include <QRect>
#include <QSize>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "kelforgedoc/DocumentUi.h"
#include "kelforgedoc/KelMixerDoc.h"

class QMdiArea;
class QWidget;

namespace kel::forge::shell {

class KelChildFrame;

class KelDocTemplate {
public:
    // The document's name of a new workspace.
    static constexpr const char* kDocumentName = "KelMix";

    // A new document; null when one cannot be made.
    using DocumentFactory = std::function<std::unique_ptr<doc::KelMixerDoc>()>;
    // The widget of frame index for the document; null when it cannot be made.
    using ViewFactory = std::function<QWidget*(int index, doc::KelMixerDoc& document)>;

    KelDocTemplate(QMdiArea& area, doc::DocumentUi& ui, DocumentFactory makeDocument);
    ~KelDocTemplate();
    KelDocTemplate(const KelDocTemplate&) = delete;
    KelDocTemplate& operator=(const KelDocTemplate&) = delete;

    // Until it is set, every frame holds an empty view.
    void setViewFactory(ViewFactory makeView) { m_makeView = std::move(makeView); }

    // The new-file command: a new workspace in the one document after the save prompt. Null
    // when the prompt is refused or the document or a frame cannot be made (61700).
    doc::KelMixerDoc* openNewDocument(bool makeVisible = true);
    // Opens path in the one document after the save prompt: a ".jiv" file is imported into a
    // workspace named after it (or, on the person's word, the workspace beside it is opened).
    // Null when the prompt is refused or the file does not open; the document is then an empty
    // untitled workspace.
    doc::KelMixerDoc* openDocumentFile(const std::string& path, bool makeVisible = true);

    // How well path suits the template: 5 when the document has it open, 4 for a ".kfp" or
    // ".jiv" path (in any case), else 3.
    int matchConfidence(const std::string& path) const;

    doc::KelMixerDoc* document() const { return m_document.get(); }
    // A frame by index, or null.
    KelChildFrame* frame(int index) const;
    void setDefaultTitle(doc::KelMixerDoc& document);

    // The save prompt of a modified document; false when the author cancels or saving fails.
    bool saveModified(doc::KelMixerDoc& document);

    // Where frame index goes in an MDI area of the given client size.
    static QRect frameRect(int index, QSize client);

private:
    KelChildFrame* createNewFrame(doc::KelMixerDoc& document);
    // The document and its frames, made when missing; false after the save prompt was refused
    // or something could not be made.
    bool prepareDocument(bool makeVisible);
    void destroyFrames();

    QMdiArea& m_area;
    doc::DocumentUi& m_ui;
    DocumentFactory m_makeDocument;
    ViewFactory m_makeView;
    int m_frameIndex = 2;
    std::array<QPointer<KelChildFrame>, 3> m_frames;
    std::unique_ptr<doc::KelMixerDoc> m_document;
};

}  // namespace kel::forge::shell
