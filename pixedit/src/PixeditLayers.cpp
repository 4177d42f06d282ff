// The image's layers: installing images, composites, adding and switching layers, the canvas
// change, the clipboard history and the undo and redo commands.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "kelraster/Blit.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/ToolBoxModel.h"

namespace kel::pixedit {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Rect;

namespace {

// The key of a true-colour image drawn at 16 bits: the bits that 5-6-5 keeps.
constexpr ColorRef kMask565 = 0x00F8FCF8;

// Copies the layer's bitmap over the area of the composite (opaque) or leaves out its background.
void drawLayer(Bitmap32& composite, const CPixeditView& layer, bool opaque, const Rect& area) {
    // A layer without a bitmap leaves the composite as it is. Layers and composites share the
    // image's coordinates, so the source and the destination start at the same point.
    if (!layer.m_pLayerBitmap) return;
    const std::int32_t x = area.left, y = area.top, w = area.width(), h = area.height();
    if (opaque)
        raster::bitBlt(composite, x, y, w, h, *layer.m_pLayerBitmap, x, y);
    else
        raster::DrawTransparent(composite, x, y, w, h, *layer.m_pLayerBitmap, x, y, layer.m_crBackground);
}

void drawLayer(Bitmap32& composite, const CPixeditView& layer, bool opaque) {
    drawLayer(composite, layer, opaque, {0, 0, composite.width(), composite.height()});
}

// The size rounded up to the interval; when the rounding passes the maximum (0: none), the largest
// multiple of the interval within it.
std::int32_t canvasExtent(std::int32_t extent, std::int32_t interval, std::int32_t maximum) {
    // With an interval of 32, an extent of 100 gives (100 + 31) / 32 * 32 = 128. The sum is formed
    // in 64 bits, so an extent near the int32 limit does not overflow.
    if (interval <= 1 || extent <= 0) return extent;
    const std::int64_t rounded = (std::int64_t{extent} + interval - 1) / interval * interval;
    // For the same extent and a maximum of 120, 128 is too large and 120 / 32 * 32 = 96 is taken.
    // When not even one interval fits, as with a maximum of 20 and an extent of 10, the extent
    // stays unrounded. An extent that is already past the maximum is still rounded up.
    if (maximum > 0 && extent <= maximum && rounded > maximum) {
        const std::int32_t within = maximum / interval * interval;
        return within > 0 ? within : extent;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(rounded, INT32_MAX));
}

}  // namespace

PixeditImage::PixeditImage() = default;

PixeditImage::PixeditImage(PixeditImage&& other) noexcept {
    *this = std::move(other);
}

PixeditImage& PixeditImage::operator=(PixeditImage&& other) noexcept {
    if (this == &other) return *this;
    m_clipboardHistory.clear();
    m_layers.clear();
    width = other.width;
    height = other.height;
    newImageColours = other.newImageColours;
    colourDepth = other.colourDepth;
    flexibility = other.flexibility;
    palette = other.palette;
    m_realized = std::move(other.m_realized);
    m_lastError = std::move(other.m_lastError);
    m_layers = std::move(other.m_layers);
    // The source is left without a selected line, an active layer or a repaint target, so it does
    // not point at layers that now belong to this image.
    m_nSelectedLine = std::exchange(other.m_nSelectedLine, -1);
    m_pActiveView = std::exchange(other.m_pActiveView, nullptr);
    m_pFullComposite = std::move(other.m_pFullComposite);
    m_pBelowComposite = std::move(other.m_pBelowComposite);
    m_pAboveComposite = std::move(other.m_pAboveComposite);
    m_bHasBelow = std::exchange(other.m_bHasBelow, false);
    m_bHasAbove = std::exchange(other.m_bHasAbove, false);
    m_crAboveKey = other.m_crAboveKey;
    m_bModified = std::exchange(other.m_bModified, false);
    m_clipboardHistory = std::move(other.m_clipboardHistory);
    maxWidth = other.maxWidth;
    maxHeight = other.maxHeight;
    interval = other.interval;
    m_pRepaint = std::exchange(other.m_pRepaint, nullptr);
    // The layers came over with m_pFrame still pointing at the other image and have to be turned
    // to this one before either is used.
    for (const std::unique_ptr<CPixeditView>& layer : m_layers) layer->m_pFrame = this;
    return *this;
}

// Clearing in the body destroys the clippings and then the layers while the image's other members
// still exist, whatever the order of their declaration.
PixeditImage::~PixeditImage() {
    m_clipboardHistory.clear();
    m_layers.clear();
}

// The line is the index in m_layers, with 0 on top and the highest index at the bottom. A view
// that is not in the list gives -1.
std::int32_t PixeditImage::LineOf(const CPixeditView* view) const {
    for (std::size_t i = 0; i < m_layers.size(); ++i)
        if (m_layers[i].get() == view) return static_cast<std::int32_t>(i);
    return -1;
}

CPixeditView* PixeditImage::InsertLayerLine(std::unique_ptr<CPixeditView> view) {
    const bool selected =
        m_nSelectedLine >= 0 && m_nSelectedLine < static_cast<std::int32_t>(m_layers.size());
    const std::size_t at = selected ? static_cast<std::size_t>(m_nSelectedLine) : m_layers.size();
    CPixeditView* added = view.get();
    m_layers.insert(m_layers.begin() + static_cast<std::ptrdiff_t>(at), std::move(view));
    m_nSelectedLine = static_cast<std::int32_t>(at);
    if (m_pRepaint) m_pRepaint->LayerListChanged();
    return added;
}

// Either the tool box or the repaint target is told, not both; the tool box comes first when there
// is one.
void PixeditImage::ToolToToolBox(std::int32_t toolId) {
    if (m_pToolBox)
        m_pToolBox->SelectToolButton(toolId);
    else if (m_pRepaint)
        m_pRepaint->ToolSelected(toolId);
}

void PixeditImage::ResetImage() {
    ToolToToolBox(0);
    ReleaseComposites();
    m_clipboardHistory.clear();
    if (m_pRepaint) m_pRepaint->ClipboardListChanged();
}

// The bitmap has the current width and height, so those have to be set beforehand. A colour above
// 0xFFFFFF, such as the 0xFFFFFFFF used for the composites, means black. A failed creation is not
// reported here; installImage asks hasBitmap() instead.
Bitmap32 PixeditImage::CreateImageBitmap(ColorRef colour) const {
    Bitmap32 bitmap;
    raster::createBitmap32(bitmap, width, height, colour <= 0xFFFFFF ? colour : 0);
    return bitmap;
}

// The code that draws into or from the composites tests the pointers, so an image may go on
// without them.
void PixeditImage::ReleaseComposites() {
    m_bHasBelow = false;
    m_bHasAbove = false;
    m_pAboveComposite.reset();
    m_pBelowComposite.reset();
    m_pFullComposite.reset();
}

void PixeditImage::InstallNewImage() {
    installImage(std::nullopt, false);
}

void PixeditImage::InstallLoadedImage(std::optional<Bitmap32> bitmap) {
    installImage(std::move(bitmap), true);
}

// Brings the image down to a single layer that holds the given bitmap, or a blank one in the
// background colour when there is none. The active view is reused, so pointers to it stay valid,
// while those to the other layers do not.
void PixeditImage::installImage(std::optional<Bitmap32> bitmap, bool loaded) {
    // The first image of the frame makes its first layer.
    CPixeditView* view = m_pActiveView;
    if (!view) {
        view = InsertLayerLine(std::make_unique<CPixeditView>(this));
        m_pActiveView = view;
    }
    if (view->m_pLayerBitmap && (!loaded || view->m_pLayerBitmap->hasBitmap())) {
        view->InitViewState();
        view->ResetLayer();
    }
    // Every other layer goes.
    std::erase_if(m_layers,
                  [view](const std::unique_ptr<CPixeditView>& layer) { return layer.get() != view; });
    m_nSelectedLine = 0;
    // The background colour is the key for transparency, so it is cut to the bits that the mask
    // keeps: 0x123456 becomes 0x103450.
    if (palette.entryCount == 0 && colourDepth == 16) view->m_crBackground &= kMask565;
    view->m_pLayerBitmap = std::make_unique<Bitmap32>(
        bitmap && bitmap->hasBitmap() ? std::move(*bitmap) : CreateImageBitmap(view->m_crBackground));
    // The optional still counts as set after its bitmap was moved out, so this asks whether one
    // was given. The size has to be taken over before the composites are created, as they use it.
    if (bitmap && view->m_pLayerBitmap->hasBitmap()) {
        width = view->m_pLayerBitmap->width();
        height = view->m_pLayerBitmap->height();
    }
    if (m_pRepaint) m_pRepaint->LayerPreviewChanged();
    m_pFullComposite = std::make_unique<Bitmap32>(CreateImageBitmap(0xFFFFFFFF));
    m_pBelowComposite = std::make_unique<Bitmap32>(CreateImageBitmap(0xFFFFFFFF));
    m_pAboveComposite = std::make_unique<Bitmap32>(CreateImageBitmap(0xFFFFFFFF));
    if (m_pRepaint) m_pRepaint->ImagePreviewChanged();
    view->Invalidate(nullptr);
    RefreshAllViews();
    RefreshLayer(view);
    if (m_pRepaint) {
        m_pRepaint->ToolBoxColoursChanged();
    }
    ToolToToolBox(view->m_nTool);
    statusText();
    // Comes last, so that a freshly installed image counts as unmodified.
    MarkImageSaved();
}

void PixeditImage::statusText() {
    if (!m_pRepaint) return;
    // The shift doubles the scale with each step, from 100% at 0 to 6400% at 6; a shift of 3 shows
    // 800%.
    const int scale = m_pActiveView ? 100 << std::clamp(m_pActiveView->m_nZoomShift, 0, 6) : 100;
    char text[64];
    std::snprintf(text, sizeof text, "Size:%d x %d, Scale:%d%%", width, height, scale);
    m_pRepaint->StatusText(text);
}

// Rebuilds the full composite, or the part of it inside the area, from the bottom layer up. The
// lowest visible layer is copied opaquely and so overwrites what was there, which saves clearing
// first; the layers above leave out their background colour. m_bVisible decides here, while
// ComposeAroundLayer goes by m_bShowOnCanvas.
void PixeditImage::ComposeAll(const Rect* area) {
    if (!m_pFullComposite) return;
    Rect r{0, 0, m_pFullComposite->width(), m_pFullComposite->height()};
    if (area) {
        r = {std::max(r.left, area->left), std::max(r.top, area->top), std::min(r.right, area->right),
             std::min(r.bottom, area->bottom)};
        if (r.isEmpty()) return;
    }
    std::int32_t bottom = static_cast<std::int32_t>(m_layers.size()) - 1;
    while (bottom >= 0 && !m_layers[static_cast<std::size_t>(bottom)]->m_bVisible) --bottom;
    if (bottom < 0) return;
    drawLayer(*m_pFullComposite, *m_layers[static_cast<std::size_t>(bottom)], true, r);
    for (std::int32_t line = bottom - 1; line >= 0; --line) {
        const CPixeditView& layer = *m_layers[static_cast<std::size_t>(line)];
        if (layer.m_bVisible) drawLayer(*m_pFullComposite, layer, false, r);
    }
}

void PixeditImage::ComposeAroundLayer(const CPixeditView* active) {
    m_bHasBelow = false;
    m_bHasAbove = false;
    const std::int32_t at = LineOf(active);
    if (at < 0) return;
    for (std::int32_t line = static_cast<std::int32_t>(m_layers.size()) - 1; line > at; --line) {
        const CPixeditView& layer = *m_layers[static_cast<std::size_t>(line)];
        if (!layer.m_bShowOnCanvas) continue;
        // The flag is still false for the first layer drawn, which is therefore copied opaquely
        // and replaces the old contents.
        if (m_pBelowComposite) drawLayer(*m_pBelowComposite, layer, !m_bHasBelow);
        m_bHasBelow = true;
    }
    for (std::int32_t line = at - 1; line >= 0; --line) {
        const CPixeditView& layer = *m_layers[static_cast<std::size_t>(line)];
        if (!layer.m_bShowOnCanvas) continue;
        if (m_pAboveComposite) drawLayer(*m_pAboveComposite, layer, !m_bHasAbove);
        // The lowest layer above was copied with its background, so that colour marks the places
        // it leaves empty and is kept as the composite's key.
        if (!m_bHasAbove) m_crAboveKey = layer.m_crBackground;
        m_bHasAbove = true;
    }
}

// A null layer means the active one. The full composite is not touched; RefreshImagePreview does
// that.
void PixeditImage::RefreshLayer(const CPixeditView* layer) {
    if (!layer) layer = m_pActiveView;
    ComposeAroundLayer(layer);
    if (layer) layer->Invalidate(nullptr);
}

void PixeditImage::RefreshImagePreview(const Rect* area) {
    ComposeAll(area);
    if (m_pRepaint) m_pRepaint->ImagePreviewChanged();
}

void PixeditImage::RefreshAllViews(const Rect* area) {
    if (m_pRepaint) {
        m_pRepaint->LayerListChanged();
        m_pRepaint->LayerPreviewChanged();
    }
    RefreshImagePreview(area);
}

// The copy is not in the list yet: the caller owns it and has to insert it. A source without a
// bitmap gives a blank layer.
std::unique_ptr<CPixeditView> PixeditImage::AddLayerFrom(const CPixeditView& source) {
    std::unique_ptr<CPixeditView> layer = source.CreateSameClass();
    if (palette.entryCount == 0 && colourDepth == 16) layer->m_crBackground &= kMask565;
    layer->m_pLayerBitmap = std::make_unique<Bitmap32>(CreateImageBitmap(source.m_crBackground));
    if (source.m_pLayerBitmap)
        raster::bitBlt(*layer->m_pLayerBitmap, 0, 0, width, height, *source.m_pLayerBitmap, 0, 0);
    return layer;
}

// Switches from the current layer to the target, or to a new blank layer when the target is null.
// Null comes back when there is no current layer or when its tool cannot be left, and nothing has
// changed by then. An existing target does not move m_nSelectedLine; a new one does, through
// InsertLayerLine.
CPixeditView* PixeditImage::ActivateLayer(CPixeditView* target, CPixeditView* current) {
    if (!current) current = m_pActiveView;
    if (target && target == current) return target;
    if (!current) return nullptr;
    if (!current->CanLeaveTool()) return nullptr;
    if (!target) {
        std::unique_ptr<CPixeditView> layer = current->CreateSameClass();
        layer->m_crBackground = current->m_crBackground;
        layer->m_pLayerBitmap = std::make_unique<Bitmap32>(CreateImageBitmap(layer->m_crBackground));
        layer->Invalidate(nullptr);
        target = InsertLayerLine(std::move(layer));
    }
    // Leaving a layer ends the floating drawing's history there.
    current->m_drawingHistory.Clear();
    m_pActiveView = target;
    // A layer added or duplicated since the window opened takes the editor's keys too.
    if (target->m_accel.empty()) target->BuildAccelerators();
    if (m_pRepaint) {
        m_pRepaint->LayerPreviewChanged();
        m_pRepaint->ClipboardListChanged();
    }
    ToolToToolBox(target->m_nTool);
    // Has to follow the change of active layer, since what lies below and above is now split at
    // another line.
    ComposeAroundLayer(target);
    statusText();
    return target;
}

// The rectangle is in the coordinates of the old canvas and becomes the new one. Its size is
// rounded by canvasExtent, and a result of zero or less leaves the image alone.
void PixeditImage::SetCanvasRect(const Rect& rect, const raster::Region* region) {
    const std::int32_t newWidth = canvasExtent(rect.width(), interval, maxWidth);
    const std::int32_t newHeight = canvasExtent(rect.height(), interval, maxHeight);
    if (newWidth <= 0 || newHeight <= 0) return;
    std::optional<raster::Region> clip;
    // The region moves into the new canvas's coordinates. It limits the copy, so pixels outside it
    // keep the layer's background colour.
    if (region) {
        clip = *region;
        clip->offset(-rect.left, -rect.top);
    }
    // The old size is needed for the copy, while CreateImageBitmap below already has to see the
    // new one.
    const std::int32_t oldWidth = width, oldHeight = height;
    width = newWidth;
    height = newHeight;
    // A left edge of -10 puts the old picture at x 10 and reads it from column 0; a left edge of 5
    // puts it at 0 and reads from column 5. The top works alike.
    const std::int32_t x = rect.left <= 0 ? -rect.left : 0;
    const std::int32_t y = rect.top <= 0 ? -rect.top : 0;
    const std::int32_t sourceX = rect.left > 0 ? rect.left : 0;
    const std::int32_t sourceY = rect.top > 0 ? rect.top : 0;
    const std::int32_t copyWidth = std::min(oldWidth, rect.width());
    const std::int32_t copyHeight = std::min(oldHeight, rect.height());
    for (const std::unique_ptr<CPixeditView>& layer : m_layers) {
        // The selection and both histories belong to the old canvas and go before the bitmap is
        // replaced.
        layer->m_pSelection.reset();
        layer->m_drawingHistory.Clear();
        layer->m_imageHistory.Clear();
        auto bitmap = std::make_unique<Bitmap32>(CreateImageBitmap(layer->m_crBackground));
        if (layer->m_pLayerBitmap) {
            // The device context draws into the new bitmap and ends with this block, before the
            // layer takes the bitmap over.
            raster::DeviceContext dc(bitmap.get());
            if (clip) dc.SelectClipRgn(&*clip);
            dc.BitBlt(x, y, copyWidth, copyHeight, *layer->m_pLayerBitmap, sourceX, sourceY);
        }
        layer->m_pLayerBitmap = std::move(bitmap);
    }
    if (m_pRepaint) m_pRepaint->LayerPreviewChanged();
    m_pFullComposite = std::make_unique<Bitmap32>(CreateImageBitmap(0xFFFFFFFF));
    m_pBelowComposite = std::make_unique<Bitmap32>(CreateImageBitmap(0xFFFFFFFF));
    m_pAboveComposite = std::make_unique<Bitmap32>(CreateImageBitmap(0xFFFFFFFF));
    if (m_pActiveView) m_pActiveView->Invalidate(nullptr);
    ComposeAroundLayer(m_pActiveView);
    RefreshAllViews();
    statusText();
}

// Takes ownership of the clipping and adds it as the newest, at the back. When the list is full,
// the oldest leaves from the front, into out if given and destroyed otherwise; out is not written
// when nothing has to leave.
void PixeditImage::PushClipboardHistory(std::unique_ptr<CClipping> clip, std::unique_ptr<CClipping>* out) {
    if (!clip) return;
    if (clip->m_pDrawing) {
        // The drawing is moved so that its bounds start at the origin: with left 30 and top 12 it
        // is offset by -30 and -12. The bounds have to be recalculated first, or the shift would
        // use old values.
        clip->m_pDrawing->RecalcBounds(nullptr);
        const Rect& b = clip->m_pDrawing->m_bounds;
        clip->m_pDrawing->Offset({-b.left, -b.top}, false);
    }
    if (m_clipboardHistory.size() >= kClipboardLimit) {
        if (out) *out = std::move(m_clipboardHistory.front());
        m_clipboardHistory.pop_front();
    }
    m_clipboardHistory.push_back(std::move(clip));
    if (m_pRepaint) m_pRepaint->ClipboardListChanged();
}

// The clipping leaves the list in either case; without out it is destroyed. An index past the end
// changes nothing.
void PixeditImage::TakeClipboardHistory(std::size_t index, std::unique_ptr<CClipping>* out) {
    if (index >= m_clipboardHistory.size()) return;
    if (out) *out = std::move(m_clipboardHistory[index]);
    m_clipboardHistory.erase(m_clipboardHistory.begin() + static_cast<std::ptrdiff_t>(index));
    if (m_pRepaint) m_pRepaint->ClipboardListChanged();
}

void PixeditImage::PaintCompositeScaled(raster::DeviceContext& dc, std::int32_t x, std::int32_t y,
                                        std::int32_t destWidth, std::int32_t destHeight) const {
    if (!m_pFullComposite || !dc.bitmap()) return;
    raster::stretchBlt(*dc.bitmap(), x, y, destWidth, destHeight, *m_pFullComposite, 0, 0, width, height);
}

void PixeditImage::OnPaletteChanged(bool lists) {
    if (!m_pRepaint) return;
    m_pRepaint->ToolBoxColoursChanged();
    if (lists) {
        m_pRepaint->LayerListChanged();
        m_pRepaint->ClipboardListChanged();
    }
}

// A drawing that still floats over a layer counts as a change, although it is not in the layer's
// bitmap yet.
bool PixeditImage::IsImageModified() const {
    if (m_bModified) return true;
    return std::any_of(m_layers.begin(), m_layers.end(), [](const std::unique_ptr<CPixeditView>& layer) {
        return layer->m_pCurrentDrawing &&
               (layer->m_drawingState.visible != 0 || layer->m_drawingState.showable != 0);
    });
}

void PixeditImage::MarkImageSaved() {
    m_bModified = false;
    for (const std::unique_ptr<CPixeditView>& layer : m_layers) layer->m_imageHistory.MarkSaved();
}

bool PixeditImage::SaveImage(const std::filesystem::path& path) {
    // A drawing still floating over the active layer is part of what the user sees: it goes
    // into the layer before the layers are composed, as a change of tool would put it there.
    if (m_pActiveView && m_pActiveView->m_pCurrentDrawing && m_pActiveView->DrawingShown())
        m_pActiveView->MergeCurrentDrawing(false, false);
    // Composed afresh, so that the merged drawing is in the file; layers with m_bVisible off are
    // left out.
    ComposeAll();
    if (!m_pFullComposite) {
        m_lastError = "no image to save";
        return false;
    }
    if (!SaveBmpFile(path, *m_pFullComposite)) return false;
    // Reached only after the file was written, so a failed save leaves the image marked as
    // modified.
    MarkImageSaved();
    return true;
}

// The image counts as unmodified again once the layers are back at their saved positions and show
// no floating drawing, so undoing up to the last save clears the mark. The given layer is also
// tested by itself, which covers one that is not in the list.
void PixeditImage::UpdateModifiedAfterStep(const CPixeditView& layer) {
    const auto atSaved = [](const std::unique_ptr<CPixeditView>& each) {
        return each->m_imageHistory.AtSavedPosition() && !each->DrawingShown();
    };
    m_bModified = !(std::all_of(m_layers.begin(), m_layers.end(), atSaved) &&
                    layer.m_imageHistory.AtSavedPosition() && !layer.DrawingShown());
}

// Ten ids in a row stand for one to ten steps: kUndoCommand + 3 undoes four. A step that fails
// ends the run early, but the command still counts as handled. The views are refreshed once, after
// the last step.
bool PixeditImage::OnUndoRedo(std::int32_t commandId) {
    const bool undo = commandId >= kUndoCommand && commandId < kUndoCommand + 10;
    const bool redo = commandId >= kRedoCommand && commandId < kRedoCommand + 10;
    if ((!undo && !redo) || !m_pActiveView) return false;
    const std::int32_t steps = commandId - (undo ? kUndoCommand : kRedoCommand) + 1;
    for (std::int32_t i = 0; i < steps; ++i)
        if (!(undo ? UndoStep(*m_pActiveView) : RedoStep(*m_pActiveView))) break;
    RefreshAllViews();
    return true;
}

}  // namespace kel::pixedit
