#pragma once
// A layer of the editor's image: the view that holds the layer's bitmap, its background colour,
// visibility, the selection, the floating drawing not yet merged into the bitmap with its state,
// and the layer's two undo histories; and the canvas without a widget: the zoom and scroll
// mapping, the rendering of the composed image with its overlays into a back buffer the size of
// the client area, the keyboard table, the used colours and the clipboard hand-off. The widget
// feeds it the client size and paints the back buffer over the client rectangles it asks for.

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/DeviceContext.h"
#include "kelraster/Region.h"
#include "pixedit/ToolDispatch.h"
#include "pixedit/ToolOptions.h"
#include "pixedit/UndoHistory.h"
#include "pixeditmodel/Contents.h"
#include "pixeditmodel/Selection.h"
#include "pixeditmodel/ToolHotKeys.h"

namespace kel::pixedit {

class PixeditImage;
class CPixeditView;
class InsertionDialogs;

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

// The colour the canvas shows around the image (the application workspace).
inline constexpr raster::ColorRef kWorkspaceColour = 0x808080;
// The ruler bands: their depth and colour (the button face).
inline constexpr std::int32_t kRulerBand = 30;
inline constexpr raster::ColorRef kRulerBandColour = 0xC0C0C0;
inline constexpr std::int32_t kDefaultTool = 10040;        // Pen
inline constexpr std::int32_t kDefaultSelectTool = 10170;  // Marquee

class CPixeditView {
public:
    explicit CPixeditView(PixeditImage* frame);
    virtual ~CPixeditView();
    CPixeditView(const CPixeditView&) = delete;
    CPixeditView& operator=(const CPixeditView&) = delete;

    // A new view of this view's class for the same image.
    virtual std::unique_ptr<CPixeditView> CreateSameClass() const;
    // The leave check of the current tool: false when it will not be left now (it keeps the tool
    // and the layer); otherwise the drawing history is emptied, the hover feedback repainted and
    // the position panes cleared.
    virtual bool CanLeaveTool();

    // The image commands that flip and rotate records replay: the area (null: the whole image)
    // mirrored horizontally and/or flipped vertically, and turned by the angle in degrees (90
    // clockwise on the screen), straight in the layer bitmap and repainted; nothing recorded.
    virtual void MirrorFlip(bool horizontal, bool vertical, const raster::Rect* area);
    virtual void Rotate(std::int32_t angle, const raster::Rect& area);
    // Every pixel of the region's bounding box inside the region (null: the whole image) replaced
    // by its complement, or by the palette colour nearest to it in a palette image without
    // flexibility; with record, one pixel record of the box.
    void InvertColors(const raster::Region* region, bool record);
    // The Image menu's pixel commands (33410 Invert Colors, 33420 Mirror, 33430 Flip, 33441 to
    // 33443 the rotations) on the selection's bounding box or the whole image, recorded; false
    // for another id. A command that is not enabled does nothing.
    bool OnImageCommand(std::int32_t id);
    bool ImageCommandEnabled(std::int32_t id) const;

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

    // ---- Canvas mapping and rendering

    // The client position of the image's top-left corner.
    raster::Point ImageOrigin() const;
    // The view mapping (one image pixel is 1 << m_nZoomShift device pixels, logical 0, 0 at the
    // image origin), the same with the origin at 0, 0, and the plain text mapping.
    void SetViewMapping(raster::DeviceContext& dc) const;
    void SetZoomMapping(raster::DeviceContext& dc) const;
    static void ResetMapping(raster::DeviceContext& dc);
    // A client point as image pixels through a DC with the view mapping; left of or above the
    // image the pixels are negative.
    raster::Point ClientToImage(const raster::DeviceContext& dc, raster::Point point) const;
    raster::Point ClientToImage(raster::Point point) const;
    // The client area got a new size: the scroll offset is clamped, and when it changed the
    // frame is recomputed (m_bFrameChanged) and the client area repainted.
    void OnSize(std::int32_t cx, std::int32_t cy);
    // Repaints the union of the image rectangles, inflated by the margin in device pixels and cut
    // to the client area: rendered and queued for the widget in m_repaintRects.
    void RepaintRects(const raster::Rect* rects, int count, int margin);
    // Renders the client rectangle into the back buffer.
    void RenderView(const raster::Rect& update);
    // Composes the image with the floating drawing and the layers around it, stretches the update
    // rectangle (device pixels from the image origin) of it into the back buffer and draws grids,
    // handles and the selection outline. False without a layer bitmap.
    bool ComposeImage(raster::Bitmap32& back, const raster::DeviceContext& mapped, const raster::Rect& update,
                      std::int32_t scale, raster::Point origin);
    // The whole layer stretched into the rectangle.
    void PaintLayerScaled(raster::DeviceContext& dc, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height) const;
    // The 100 ms tick: the selection outline moves on.
    void OnBlinkTimer();
    // The selection outline's phase and colour, and whether it is drawn now.
    bool OutlineShown() const;

    // ---- Rulers

    // The two bands of the rulers for a window of the size: the top band (window width x 30) and
    // the left band (30 x window height), each the button face with its framed ruler graduated in
    // image pixels as the image is mapped now, the client area starting 30 pixels in. The widget
    // draws them at its top-left corner.
    void DrawRulerBands(raster::Size window, raster::Bitmap32& top, raster::Bitmap32& left) const;
    // One ruler into the rectangle, against the client rectangle.
    void DrawRuler(raster::DeviceContext& dc, const raster::Rect& ruler, bool horizontal) const;

    // ---- Window events

    // The keyboard table built and the 100 ms tick asked for (timer 0).
    void OnInitialUpdate();
    // The pointer left the view: the hover feedback is repainted and forgotten.
    void OnMouseLeave();

    // ---- Input, routed to the current tool through the tables. A false result asks the widget
    // for its default processing.

    // Buttons: 0 left, 1 middle, 2 right; client points.
    bool OnButtonDown(int button, std::uint32_t flags, raster::Point point);
    bool OnButtonUp(int button, std::uint32_t flags, raster::Point point);
    bool OnDblClk(int button, std::uint32_t flags, raster::Point point);
    bool OnMouseMove(std::uint32_t flags, raster::Point point);
    // The view's 100 ms tick (id 0) or a tool's timer.
    bool OnTimer(std::int32_t id);
    bool OnSetCursor(std::int32_t hitTest, std::int32_t message);
    // Key events reach the tool and then the default processing as well.
    bool OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags);
    bool OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags);
    // Commands: cancel 40110, commit 40120, undo 33210 and redo 33220, and the tools.
    bool OnCommand(std::int32_t id);
    // The leave check, then the tool made current; false when refused or not a tool.
    bool SwitchTool(std::int32_t toolId);
    void SelectTool(std::int32_t toolId);
    void SetCapture() { m_bCapture = true; }
    void ReleaseCapture() { m_bCapture = false; }
    // The tool's cursor, shown at once.
    void SetToolCursor(std::int32_t cursor);
    bool PointInClient(raster::Point point) const;
    // The status bar's position pane: "x = %d, y = %d" of the image pixel under the client point
    // while it lies within the image (its right and bottom edges included), else empty.
    void ShowPointerPosition(raster::Point point);

    // ---- Services

    // The view's keyboard table: the hot keys, the fixed editor keys, undo and redo and the pair
    // with Shift swapped.
    void BuildAccelerators();
    // The command of a key (virtual-key code, Shift and Ctrl as MK_ bits); 0 when none.
    std::uint16_t TranslateKey(std::uint16_t key, std::uint32_t modifiers) const;
    // The layer's distinct colours (the floating drawing merged first) from the last pixel back;
    // 0 when there are more than 256.
    std::int32_t CollectUsedColors();
    // A copy of the floating drawing to the editor's clipboard history; a cut hides it first.
    void CopyDrawingToClipboard(bool cut);

    // ---- The floating drawing

    // Merges the floating drawing into the layer with a pixel record; keepCopy leaves a clone
    // floating in edit mode.
    void MergeCurrentDrawing(bool refresh, bool keepCopy);
    // The floating drawing let go, with its state and grabbed handle.
    void DropCurrentDrawing();
    // A hidden floating drawing let go (true when there was one); a shown one stays.
    bool DropHiddenDrawing();
    // A shown floating drawing merged into the layer (views refreshed or not), a hidden one let go.
    void SettleCurrentDrawing(bool refresh);
    void HideCurrentDrawingRecorded();
    void SetDrawingShown(bool shown);
    void OffsetCurrentDrawing(raster::Point delta);
    void PushDrawingMove(raster::Point delta);
    // The floating drawing's bounds as client pixels, inflated by the margin.
    raster::Rect DrawingClientRect(std::int32_t margin) const;

    PixeditImage* m_pFrame;
    std::unique_ptr<raster::Bitmap32> m_pLayerBitmap;
    raster::ColorRef m_crBackground = 0xFFFFFF;
    bool m_bVisible = true;
    bool m_bShowOnCanvas = false;
    std::unique_ptr<CSelection> m_pSelection;
    std::unique_ptr<CContents> m_pCurrentDrawing;
    DrawingState m_drawingState;
    std::int32_t m_nHitHandle = -1;
    std::int32_t m_nTool = kDefaultTool;
    std::int32_t m_nPrevTool = kDefaultTool;
    std::int32_t m_nLastDrawTool = kDefaultTool;
    std::int32_t m_nLastSelectTool = kDefaultSelectTool;
    std::int32_t m_nZoomShift = 3;
    raster::Point m_ptScroll;
    raster::Point m_ptAnchor;
    raster::Point m_ptLast;
    raster::Point m_ptDown;
    raster::Rect m_rcTrack;
    std::int32_t m_nBlink = 0;
    raster::ColorRef m_crLeft = 0;
    raster::ColorRef m_crRight = 0;
    raster::ColorRef m_crMiddle = 0;
    std::uint32_t m_nButtonFlags = 0;
    std::vector<std::int32_t> m_toolStack;
    // Buttons of the pointer: Linux pointers have at least three.
    std::int32_t m_nMouseButtons = 3;
    std::uint16_t m_nUsedColors = 0;
    std::array<raster::ColorRef, 256> m_usedColors{};
    std::vector<AccelEntry> m_accel;

    // The composed image the back buffer is stretched from, kept between renders: each render
    // composes again only the image pixels it shows.
    raster::Bitmap32 m_composite;
    // What the widget reads and does: the client size it gave, the back buffer, the client
    // rectangles to paint from it, whether the frame must be recomputed, and the capture.
    raster::Size m_clientSize;
    raster::Bitmap32 m_backBuffer;
    std::vector<raster::Rect> m_repaintRects;
    bool m_bFrameChanged = false;
    bool m_bCapture = false;
    // Timers the widget is to start: id and period in milliseconds; and the ids it is to stop.
    std::vector<std::pair<std::int32_t, std::int32_t>> m_timerRequests;
    std::vector<std::int32_t> m_timerKills;
    // Client points the widget is to move the pointer to, in order.
    std::vector<raster::Point> m_cursorWarps;
    // The tool box's option panels the tools read; none: every list at its first item.
    ToolOptionPanels* m_pOptionPanels = nullptr;
    // The frame window's Text Insertion and Image Insertion dialogs; none: no block is inserted.
    InsertionDialogs* m_pInsertionDialogs = nullptr;
    // The pointer is to be tracked for hover and leave.
    bool m_bTrackMouse = false;
    // The status bar's three panes.
    std::array<std::string, 3> m_statusPanes;
    std::int32_t m_hToolCursor = kCursorArrow;
    std::int32_t m_hPrevCursor = kCursorArrow;
    std::int32_t m_hCursor = kCursorArrow;
    // The last client point a mouse event brought.
    raster::Point m_ptCursor;
    // The handler tables the view routes through.
    const ToolTables* m_pTables = &kToolTables;
    UndoHistory m_imageHistory{15};
    UndoHistory m_drawingHistory{3};

private:
    // The image pixels of the area composed again into m_composite: the layers below, this layer,
    // the floating drawing and the layers above.
    void composeArea(const raster::Rect& area);
};

}  // namespace kel::pixedit
