// The Image menu's pixel commands of a layer view: Invert Colors, Mirror, Flip and the three
// rotations, on the selection's bounding box or the whole image, with their undo records.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "kelraster/Blit.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixedit/UndoRecords.h"

namespace kel::pixedit {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Rect;
using raster::Region;

namespace {

constexpr std::int32_t kCmdInvertColors = 33410;
constexpr std::int32_t kCmdMirror = 33420;
constexpr std::int32_t kCmdFlip = 33430;
// The rotation ids are consecutive: 33442, between these two, has no constant of its own but
// passes the range checks below.
constexpr std::int32_t kCmdRotate90 = 33441;
constexpr std::int32_t kCmdRotate270 = 33443;

// Without a layer bitmap the rectangle is empty, which makes clipToImage() give an empty area too.
Rect imageRect(const CPixeditView& view) {
    if (view.m_pLayerBitmap) return {0, 0, view.m_pLayerBitmap->width(), view.m_pLayerBitmap->height()};
    return {};
}

// The area cut to the layer bitmap: pixels outside it are neither read nor written.
Rect clipToImage(const CPixeditView& view, const Rect& area) {
    const Rect image = imageRect(view);
    const Rect r{std::max(area.left, image.left), std::max(area.top, image.top),
                 std::min(area.right, image.right), std::min(area.bottom, image.bottom)};
    return r.isEmpty() ? Rect{} : r;
}

// The selection's region, when a selection exists.
const Region* selectionRegion(const CPixeditView& view) {
    return view.m_pSelection && view.m_pSelection->m_region ? view.m_pSelection->m_region.get() : nullptr;
}

// The rectangle a command works on: the selection's bounding box, or the whole image. False when
// the selection is not one rectangle.
bool targetRect(const CPixeditView& view, Rect& target, bool& whole) {
    // A region whose kind is neither Complex nor Simple leaves the defaults in place, so the
    // command then works on the whole image.
    whole = true;
    target = imageRect(view);
    if (const Region* region = selectionRegion(view)) {
        Rect box;
        const raster::RegionKind kind = region->box(box);
        if (kind == raster::RegionKind::Complex) return false;
        if (kind == raster::RegionKind::Simple) {
            target = box;
            whole = false;
        }
    }
    return true;
}

void repaintArea(CPixeditView& view, const Rect& area) {
    view.Invalidate(&area);
    if (view.m_pFrame) view.m_pFrame->RefreshAllViews();
}

}  // namespace

// A null area means the whole image. Both flags together turn the area by 180 degrees.
void CPixeditView::MirrorFlip(bool horizontal, bool vertical, const Rect* area) {
    if (!m_pLayerBitmap) return;
    const Rect r = clipToImage(*this, area ? *area : imageRect(*this));
    if (r.isEmpty()) return;
    const std::int32_t w = r.width();
    const std::int32_t h = r.height();
    Bitmap32 source;
    if (!raster::createBitmap32(source, w, h)) return;
    // The pixels are read from a copy, because writing in place would overwrite the far half
    // before it is read.
    raster::bitBlt(source, 0, 0, w, h, *m_pLayerBitmap, r.left, r.top);
    for (std::int32_t y = 0; y < h; ++y) {
        // In an area 5 high, row 0 is filled from row 4 and row 2 from itself; columns work the
        // same way below.
        const std::int32_t sy = vertical ? h - 1 - y : y;
        for (std::int32_t x = 0; x < w; ++x)
            raster::setPixelV(*m_pLayerBitmap, r.left + x, r.top + y,
                              raster::getPixel(source, horizontal ? w - 1 - x : x, sy));
    }
    repaintArea(*this, r);
}

// Sends each source pixel to its turned place about the area's centre. It reads from a copy, since
// targets overlap pixels still to be read.
void CPixeditView::Rotate(std::int32_t angle, const Rect& area) {
    if (!m_pLayerBitmap) return;
    const Rect r = clipToImage(*this, area);
    if (r.isEmpty()) return;
    const std::int32_t w = r.width();
    const std::int32_t h = r.height();
    Bitmap32 source;
    if (!raster::createBitmap32(source, w, h)) return;
    raster::bitBlt(source, 0, 0, w, h, *m_pLayerBitmap, r.left, r.top);
    // The centre lies between pixels for even sizes: 1.5 for a width of 4. In a 4 by 4 area turned
    // by 90 degrees, pixel 0,0 has dx = dy = -1.5 and lands at 3,0, the top right corner.
    const double cx = (w - 1) * 0.5;
    const double cy = (h - 1) * 0.5;
    const double radians = angle * std::numbers::pi / 180.0;
    // Truncation turns the tiny remainder of, say, cos(90 degrees) into a clean 0. It also limits
    // the angle to multiples of 90: at 45 degrees both factors would become 0.
    const double s = std::trunc(std::sin(radians));
    const double c = std::trunc(std::cos(radians));
    for (std::int32_t y = h - 1; y >= 0; --y) {
        for (std::int32_t x = w - 1; x >= 0; --x) {
            const double dx = x - cx;
            const double dy = y - cy;
            const auto tx = static_cast<std::int32_t>(std::trunc(cx + dx * c - dy * s)) + r.left;
            const auto ty = static_cast<std::int32_t>(std::trunc(dx * s + dy * c + cy)) + r.top;
            // Quarter turns of an area that is not square leave it: in a 4 by 2 area turned by 90
            // degrees, pixel 0,0 maps to row -1 and is dropped.
            if (tx < r.left || ty < r.top || tx >= r.right || ty >= r.bottom) continue;
            raster::setPixelV(*m_pLayerBitmap, tx, ty, raster::getPixel(source, x, y));
        }
    }
    repaintArea(*this, r);
}

void CPixeditView::InvertColors(const Region* region, bool record) {
    if (!m_pLayerBitmap) return;
    Rect area = imageRect(*this);
    // The bounding box only limits the work and the undo record; the spans below pick out the
    // pixels really inside the region.
    if (region) region->box(area);
    area = clipToImage(*this, area);
    if (area.isEmpty()) return;
    std::unique_ptr<CPixelAction> action;
    if (record) {
        action = std::make_unique<CPixelAction>(this, &area);
        // The two captures bracket the change: false here, before a pixel is touched, and true
        // once all are written.
        action->Capture(false);
    }
    // Colours are snapped to the palette only when it has entries, the flexibility is 0 and the
    // realized colours are there to pick from.
    const bool snap = m_pFrame && m_pFrame->palette.entryCount != 0 && m_pFrame->flexibility == 0 &&
                      !m_pFrame->realizedColours().empty();
    const auto invert = [&](std::int32_t x, std::int32_t y) {
        // Flips the three colour bytes and leaves the top byte alone: 0x102030 becomes 0xEFDFCF.
        ColorRef colour = raster::getPixel(*m_pLayerBitmap, x, y) ^ 0xFFFFFF;
        if (snap) {
            const int index = m_pFrame->nearestIndex(colour);
            // A negative index means no match, and the plain inverted colour is kept.
            if (index >= 0) colour = m_pFrame->realizedColours()[static_cast<std::size_t>(index)];
        }
        raster::setPixelV(*m_pLayerBitmap, x, y, colour);
    };
    if (region) {
        region->forEachSpanIn(area, [&](std::int32_t y, std::int32_t left, std::int32_t right) {
            for (std::int32_t x = left; x < right; ++x) invert(x, y);
        });
    } else {
        for (std::int32_t y = area.bottom - 1; y >= area.top; --y)
            for (std::int32_t x = area.right - 1; x >= area.left; --x) invert(x, y);
    }
    if (!snap && m_pFrame && m_pFrame->m_pRepaint) m_pFrame->m_pRepaint->ToolBoxColoursChanged();
    if (action) {
        action->Capture(true);
        // The history takes over the record here, and the image is marked as modified. With record
        // false neither happens in this method.
        PushImageRecord(std::move(action));
    }
    repaintArea(*this, area);
}

// Invert Colors accepts a selection of any shape, since it works span by span. The other commands
// need a single rectangle and no grabbed handle.
bool CPixeditView::ImageCommandEnabled(std::int32_t id) const {
    if (id == kCmdInvertColors) return !m_bCapture && !m_pCurrentDrawing && m_pLayerBitmap;
    if (id != kCmdMirror && id != kCmdFlip && (id < kCmdRotate90 || id > kCmdRotate270)) return false;
    if (m_bCapture || m_nHitHandle >= 0 || !m_pLayerBitmap) return false;
    Rect target;
    bool whole = true;
    if (!targetRect(*this, target, whole)) return false;
    // A turn by 90 or 270 degrees swaps width and height, so it fits back only into a square; 180
    // degrees fits any rectangle.
    if ((id == kCmdRotate90 || id == kCmdRotate270) && target.width() != target.height()) return false;
    return true;
}

// The answer tells whether the id belongs here, not whether anything changed: a disabled command
// still gives true, so OnCommand() does not offer it to the next handler.
bool CPixeditView::OnImageCommand(std::int32_t id) {
    if (id != kCmdInvertColors && id != kCmdMirror && id != kCmdFlip &&
        (id < kCmdRotate90 || id > kCmdRotate270))
        return false;
    if (!ImageCommandEnabled(id)) return true;
    if (id == kCmdInvertColors) {
        InvertColors(selectionRegion(*this), true);
        return true;
    }
    // Settled before the target is read and the record made, so both are based on the layer and
    // selection the command then works on.
    SettleCurrentDrawing(true);
    Rect target;
    bool whole = true;
    targetRect(*this, target, whole);
    if (id == kCmdMirror || id == kCmdFlip) {
        const bool horizontal = id == kCmdMirror;
        // The record is made before the pixels change. Its two numbers are the horizontal and
        // vertical switches, 1 and 0 for Mirror, 0 and 1 for Flip.
        auto action = std::make_unique<CFlipAction>(this, horizontal ? 1 : 0, horizontal ? 0 : 1,
                                                    whole ? nullptr : &target);
        MirrorFlip(horizontal, !horizontal, whole ? nullptr : &target);
        PushImageRecord(std::move(action));
        return true;
    }
    // 33441 * 90 is 3009690, which leaves 90; the next two ids give 180 and 270.
    const std::int32_t angle = id * 90 - 3009600;
    auto action = std::make_unique<CRotateAction>(this, angle, target);
    Rotate(angle, target);
    PushImageRecord(std::move(action));
    return true;
}

}  // namespace kel::pixedit
