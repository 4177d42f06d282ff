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
