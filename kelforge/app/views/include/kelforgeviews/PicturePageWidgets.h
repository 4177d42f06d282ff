#pragma once
// The thin windows of the picture, animation and frame pages over their logic (PicturePages.h),
// and the host that leads the logic to the document.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kelforgeviews/PicturePages.h"
#include "kelforgeviews/PropertiesView.h"

class QMimeData;

namespace kel::forge::doc {
class KelMixerDoc;
}

namespace kel::forge::views {

// Edits of the shown entry go to the properties view, the rest to the document; questions and
// failures become the document's message boxes.
class DocumentPictureHost : public PicturePageHost {
public:
    DocumentPictureHost(PageHost& view, doc::KelMixerDoc& document) : m_view(view), m_document(document) {}
    void commitForShown(KelPlacementRecord edit) override { m_view.commitForShown(std::move(edit)); }
    void markModified() override { m_view.markModified(); }
    bool pixelUnits() override;
    std::string versionText() override;
    const KelResourcePool& pool() override;
    bool convertImage(std::uint32_t id) override;
    void removeFromPool(const std::vector<std::uint32_t>& ids) override;
    void fixAnimationDecodeOverlap() override;
    void commitEdit(KelPlacementRecord edit) override;
    bool ask(const std::string& text) override;
    void warn(const std::string& text) override;
    void error(const std::string& text) override;

private:
    PageHost& m_view;
    doc::KelMixerDoc& m_document;
};

// The file dialogs of the pages: a save prompt that asks before overwriting, or an open prompt
// for an existing file; nullopt when cancelled.
using FilePrompt = std::function<std::optional<std::string>(const FileFilter& filter, bool save)>;
// Runs a drag of the data (owned by the callee) from source with the copy action.
using DragRunner = std::function<void(QWidget* source, QMimeData* data)>;

// Tests replace the dialogs and the drag loop of every page made afterwards.
void setPicturePagePrompts(FilePrompt prompt, DragRunner drag);

// The page of an image, animation or animation-frame entry, inside parent; null for other types.
std::unique_ptr<PropertiesPage> makePicturePage(std::int32_t type, PageHost& view, doc::KelMixerDoc& document,
                                                QWidget* parent);

}  // namespace kel::forge::views
