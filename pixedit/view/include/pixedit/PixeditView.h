#pragma once
// A layer of the editor's image: the view that holds the layer's bitmap, its background colour,
// visibility, the selection, the floating drawing not yet merged into the bitmap with its state,
// and the layer's two undo histories. Headless: the windows paint it through PixeditRepaint.

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"
#include "pixedit/UndoHistory.h"
#include "pixeditmodel/Contents.h"
#include "pixeditmodel/Selection.h"

namespace kel::pixedit {

class PixeditImage;
class CPixeditView;

// What the editor repaints, implemented by its windows (and recorded by tests). Rectangles are
// image pixels; the view maps them to its window.
class PixeditRepaint {
public:
    virtual ~PixeditRepaint() = default;
    virtual void LayerListChanged() {}
    virtual void ClipboardListChanged() {}
    virtual void LayerPreviewChanged() {}
    virtual void ImagePreviewChanged() {}
    virtual void ToolBoxColoursChanged() {}
    // The tool whose button the tool box shows pressed.
    virtual void ToolSelected(std::int32_t toolId) {}
    // A rectangle of the view's image, or (null) the whole view.
    virtual void InvalidateView(const CPixeditView& view, const raster::Rect* rect) {}
    virtual void StatusText(const std::string& text) {}
};

// The floating drawing's visibility, and whether Redo may show it again.
struct DrawingState {
    std::uint16_t visible = 1;
    std::uint8_t showable = 1;
    bool operator==(const DrawingState&) const = default;
};

// An entry of the editor's clipboard history: an object cut or copied, owned.
class CClipping {
public:
    explicit CClipping(std::unique_ptr<CContents> drawing) : m_pDrawing(std::move(drawing)) {}
    std::unique_ptr<CContents> m_pDrawing;
};

class CPixeditView {
public:
    explicit CPixeditView(PixeditImage* frame);
    virtual ~CPixeditView();
    CPixeditView(const CPixeditView&) = delete;
    CPixeditView& operator=(const CPixeditView&) = delete;

    // A new view of this view's class for the same image.
    virtual std::unique_ptr<CPixeditView> CreateSameClass() const;
    // False when the current tool will not be left now (it keeps the layer from switching).
    virtual bool CanLeaveTool() { return true; }

    // The image commands that flip and rotate records replay: the area (null: the whole image)
    // mirrored horizontally and/or flipped vertically, and turned by the angle in degrees.
    virtual void MirrorFlip(bool horizontal, bool vertical, const raster::Rect* area) {}
    virtual void Rotate(std::int32_t angle, const raster::Rect& area) {}

    // The tool, zoom, drawing state and hit handle back to their defaults.
    void InitViewState();
    // Frees the layer bitmap, the selection and the floating drawing and clears both histories.
    void ResetLayer();

    // A tool starts a new drawing: the undone image records are dropped, the drawing history
    // cleared.
    void BeginNewDrawing();
    // A change of the layer recorded: the drawing history is cleared, the record pushed on the
    // image history and the image marked modified.
    void PushImageRecord(std::unique_ptr<CAction> record);
    // The floating drawing exists and is visible.
    bool DrawingShown() const { return m_pCurrentDrawing && m_drawingState.visible != 0; }
    // Repaints a rectangle of the image (null: the whole view).
    void Invalidate(const raster::Rect* rect) const;

    PixeditImage* m_pFrame;
    std::unique_ptr<raster::Bitmap32> m_pLayerBitmap;
    raster::ColorRef m_crBackground = 0xFFFFFF;
    bool m_bVisible = true;
    bool m_bShowOnCanvas = false;
    std::unique_ptr<CSelection> m_pSelection;
    std::unique_ptr<CContents> m_pCurrentDrawing;
    DrawingState m_drawingState;
    std::int32_t m_nHitHandle = -1;
    std::int32_t m_nToolId = 0;
    std::int32_t m_nZoomShift = 3;
    UndoHistory m_imageHistory{15};
    UndoHistory m_drawingHistory{3};
};

}  // namespace kel::pixedit
