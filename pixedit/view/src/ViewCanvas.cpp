// The canvas of a layer view: the zoom and scroll mapping, the rendering of the composed image
// with the floating drawing, grids, handles and the selection outline into the back buffer, the
// keyboard table, the used colours and the floating drawing's operations.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "kelraster/Blit.h"
#include "pixedit/CanvasTools.h"
#include "pixedit/EditorKeys.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixedit/UndoRecords.h"

namespace kel::pixedit {

using raster::Bitmap32;
using raster::ColorRef;
using raster::DeviceContext;
using raster::Point;
using raster::Rect;

namespace {

Rect intersect(const Rect& a, const Rect& b) {
    // Rectangles that do not meet give crossed edges, such as left 20 and right 10 for 0 to 10 and
    // 20 to 30; those become the zero rectangle.
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.isEmpty() ? Rect{} : r;
}

Rect inflate(const Rect& r, std::int32_t by) {
    // Works in 64 bits and clamps, so an edge near the 32-bit limits stays there instead of
    // wrapping.
    const auto move = [](std::int32_t v, std::int64_t d) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} + d, INT32_MIN, INT32_MAX));
    };
    return {move(r.left, -by), move(r.top, -by), move(r.right, by), move(r.bottom, by)};
}

// The origin along one axis: a larger image is centred and scrolled, a smaller one centred or at 0.
std::int32_t originOf(std::int32_t client, std::int32_t image, std::int32_t shift, std::int32_t scroll,
                      bool alignCenter) {
    // d is the spare room along the axis. An image of 200 at shift 1 takes 400; in a client of 100
    // that leaves -300 and an origin of -150 plus the scroll. In a client of 500 it leaves 100 and
    // an origin of 50, or 0 without centring, and the scroll has no effect.
    const std::int64_t d = std::int64_t{client} - (std::int64_t{image} << shift);
    if (d <= 0) return static_cast<std::int32_t>(d / 2 + scroll);
    return alignCenter ? static_cast<std::int32_t>(d / 2) : 0;
}

ColorRef complement(ColorRef colour) {
    // The mask keeps the top byte zero, so the result is a plain colour again: 0xFFFFFF gives 0.
    return ~colour & 0xFFFFFF;
}

// The device pixels of the update rectangle (device pixels from the image origin) that the
// magnified image covers, within the back buffer of the size.
Rect imageDeviceArea(const Rect& update, std::int32_t width, std::int32_t height, std::int32_t scale,
                     Point origin, raster::Size back) {
    // Clipped twice: first to the magnified image, counted from its origin, then, after the shift
    // by the origin, to the back buffer. The products are made in 64 bits and capped, so a large
    // image at a high zoom does not wrap.
    const Rect target = intersect(
        update,
        {0, 0, static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{width} * scale, INT32_MAX)),
         static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{height} * scale, INT32_MAX))});
    return intersect(
        {target.left + origin.x, target.top + origin.y, target.right + origin.x, target.bottom + origin.y},
        {0, 0, back.cx, back.cy});
}

// The rectangle, inside the bitmap, filled with the colour as a new bitmap of it would be.
void fillRect(Bitmap32& bitmap, const Rect& rect, ColorRef colour) {
    if (rect.isEmpty()) return;
    // The pixel value is worked out once, and the rows are written without a bounds check, so
    // callers have to clip the rectangle first.
    const std::uint32_t pixel = raster::pixelOf(colour & 0xFFFFFF);
    for (std::int32_t y = rect.top; y < rect.bottom; ++y) {
        std::uint32_t* row = raster::pixelRow(bitmap, y);
        std::fill(row + rect.left, row + rect.right, pixel);
    }
}

}  // namespace

// ---- Mapping

Point CPixeditView::ImageOrigin() const {
    // Without a frame the size counts as zero and centring as on, which puts the origin in the
    // middle of the client area.
    const std::int32_t width = m_pFrame ? m_pFrame->width : 0;
    const std::int32_t height = m_pFrame ? m_pFrame->height : 0;
    const bool centre = !m_pFrame || m_pFrame->m_settings.alignCenter != 0;
    return {originOf(m_clientSize.cx, width, m_nZoomShift, m_ptScroll.x, centre),
            originOf(m_clientSize.cy, height, m_nZoomShift, m_ptScroll.y, centre)};
}

void CPixeditView::SetViewMapping(DeviceContext& dc) const {
    // This has to run first, because it sets the viewport origin to zero.
    SetZoomMapping(dc);
    const Point origin = ImageOrigin();
    dc.SetViewportOrg(origin.x, origin.y);
}

void CPixeditView::SetZoomMapping(DeviceContext& dc) const {
    dc.SetMapMode(raster::kMmAnisotropic);
    dc.SetWindowExt(16, 16);
    // Only the ratio of the two extents counts: at shift 3 it is 128 to 16, so an image pixel
    // covers 8 device pixels.
    dc.SetViewportExt(16 << m_nZoomShift, 16 << m_nZoomShift);
    dc.SetWindowOrg(0, 0);
    dc.SetViewportOrg(0, 0);
}

void CPixeditView::ResetMapping(DeviceContext& dc) {
    dc.SetMapMode(raster::kMmText);
    dc.SetWindowExt(15, 15);
    dc.SetViewportExt(15, 15);
    dc.SetWindowOrg(0, 0);
    dc.SetViewportOrg(0, 0);
}

Point CPixeditView::ClientToImage(const DeviceContext& dc, Point point) const {
    // The origin is read back from the context, so the context must already carry the view
    // mapping.
    const Point origin = dc.LPtoDP(Point{0, 0});
    // The shift rounds down, on the far side of the origin as well: at shift 2 an offset of -1
    // gives image pixel -1, where a division would give 0 and so a pixel of the image.
    return {(point.x - origin.x) >> m_nZoomShift, (point.y - origin.y) >> m_nZoomShift};
}

Point CPixeditView::ClientToImage(Point point) const {
    // The view mapping puts logical 0, 0 at the image origin, so no device context is needed: the
    // pointer is converted on every move.
    const Point origin = ImageOrigin();
    return {(point.x - origin.x) >> m_nZoomShift, (point.y - origin.y) >> m_nZoomShift};
}

void CPixeditView::OnSize(std::int32_t cx, std::int32_t cy) {
    // Stored first, since the mapping below derives the image origin from it.
    m_clientSize = {cx, cy};
    if (m_pSelection) {
        DeviceContext dc;
        SetViewMapping(dc);
        m_pSelection->UpdateScreenRegion(&dc);
    }
    const Point old = m_ptScroll;
    ClampScroll(*this);
    // A changed scroll moves the whole image, so the full client area has to be repainted, not
    // just the newly exposed part.
    if (!(old == m_ptScroll)) {
        m_bFrameChanged = true;
        m_repaintRects.push_back({0, 0, cx, cy});
    }
}

// The rectangles are in image coordinates, while the margin is in device pixels and is added after
// the mapping. They are joined into one, so two small ones far apart repaint everything between
// them. The area is rendered at once, and only then is it queued for the window.
void CPixeditView::RepaintRects(const Rect* rects, int count, int margin) {
    if (!rects || count < 1) return;
    Rect u = rects[0];
    for (int i = 1; i < count; ++i) {
        u.left = std::min(u.left, rects[i].left);
        u.top = std::min(u.top, rects[i].top);
        u.right = std::max(u.right, rects[i].right);
        u.bottom = std::max(u.bottom, rects[i].bottom);
    }
    DeviceContext dc;
    SetViewMapping(dc);
    const Rect client = intersect(inflate(dc.LPtoDP(u), margin), {0, 0, m_clientSize.cx, m_clientSize.cy});
    if (client.isEmpty()) return;
    RenderView(client);
    m_repaintRects.push_back(client);
}

// ---- Rendering

void CPixeditView::RenderView(const Rect& update) {
    if (m_clientSize.cx <= 0 || m_clientSize.cy <= 0) return;
    // The buffer is made again only when the client size changes. Below, just the update area is
    // drawn into it.
    if (m_backBuffer.width() != m_clientSize.cx || m_backBuffer.height() != m_clientSize.cy)
        raster::createBitmap32(m_backBuffer, m_clientSize.cx, m_clientSize.cy, kWorkspaceColour);
    const Rect area = intersect(update, {0, 0, m_clientSize.cx, m_clientSize.cy});
    if (area.isEmpty()) return;
    DeviceContext mapped;
    SetViewMapping(mapped);
    const Point origin = mapped.LPtoDP(Point{0, 0});
    // From here on the update counts from the image origin: a left edge of 100 with the origin at
    // 30 becomes 70.
    const Rect shifted{area.left - origin.x, area.top - origin.y, area.right - origin.x,
                       area.bottom - origin.y};
    // The workspace around the image; the image's own pixels are all written by the composition.
    const Rect image = m_pFrame
                           ? imageDeviceArea(shifted, m_pFrame->width, m_pFrame->height, 1 << m_nZoomShift,
                                             origin, {m_backBuffer.width(), m_backBuffer.height()})
                           : Rect{};
    if (image.isEmpty()) {
        fillRect(m_backBuffer, area, kWorkspaceColour);
    } else {
        // Four strips surround the image: above and below over the full width, then left and right
        // between those two. They do not overlap, so no workspace pixel is written twice.
        fillRect(m_backBuffer, {area.left, area.top, area.right, image.top}, kWorkspaceColour);
        fillRect(m_backBuffer, {area.left, image.bottom, area.right, area.bottom}, kWorkspaceColour);
        fillRect(m_backBuffer, {area.left, image.top, image.left, image.bottom}, kWorkspaceColour);
        fillRect(m_backBuffer, {image.right, image.top, area.right, image.bottom}, kWorkspaceColour);
    }
    // A false result comes before anything is written to the back buffer, so the image's place is
    // filled here and keeps no stale picture.
    if (!ComposeImage(m_backBuffer, mapped, shifted, 1 << m_nZoomShift, origin))
        fillRect(m_backBuffer, image, kWorkspaceColour);
}

bool CPixeditView::ComposeImage(Bitmap32& back, const DeviceContext& mapped, const Rect& update,
                                std::int32_t scale, Point origin) {
    // The work goes in stages: the composite is brought up to date for the update area, that part
    // is stretched into the back buffer, and the grids, handles and outline are drawn on top. Each
    // failure returns before the stretch begins.
    if (!m_pLayerBitmap || !m_pFrame) return false;
    const std::int32_t width = m_pFrame->width;
    const std::int32_t height = m_pFrame->height;
    if (width <= 0 || height <= 0) return false;
    // The edges below are exclusive on the right and bottom. At shift 2 an update from 5 to 9
    // touches image pixels 1 and 2, and (9 - 1 >> 2) + 1 gives 3 as the right edge.
    const std::int32_t shift = m_nZoomShift;
    // The update rectangle as image pixels: the only part of the composite the stretch below reads,
    // so the only part composed again. The rest keeps what earlier renders left there.
    const Rect imageArea =
        intersect(Rect{update.left >> shift, update.top >> shift, ((update.right - 1) >> shift) + 1,
                       ((update.bottom - 1) >> shift) + 1},
                  {0, 0, width, height});
    // With nothing to compose over or under the layer, the stretch reads the layer itself.
    const bool below = m_pFrame->m_bHasBelow && m_pFrame->m_pBelowComposite;
    const bool above = m_pFrame->m_bHasAbove && m_pFrame->m_pAboveComposite;
    const Bitmap32& layer = *m_pLayerBitmap;
    // The layer can stand in for the composite only if it has 32-bit pixels and reaches over the
    // whole area, because the loops below read its rows directly.
    const bool layerAlone = !below && !above && !DrawingShown() && raster::isBitmap32(layer) &&
                            layer.width() >= imageArea.right && layer.height() >= imageArea.bottom;
    if (!layerAlone) {
        // The composite is kept between renders and made again only when the frame's size changes.
        if (m_composite.width() != width || m_composite.height() != height) {
            if (!raster::createBitmap32(m_composite, width, height, m_crBackground)) return false;
        }
        if (!imageArea.isEmpty()) composeArea(imageArea);
    }
    const Bitmap32& composite = layerAlone ? layer : m_composite;

    // Only the update rectangle of the magnified image is drawn: each device pixel takes the image
    // pixel under it, and device rows of one image row are copies of the first.
    const Rect device = imageDeviceArea(update, width, height, scale, origin, {back.width(), back.height()});
    const std::size_t rowBytes = static_cast<std::size_t>(device.width()) * sizeof(std::uint32_t);
    for (std::int32_t y = device.top; y < device.bottom; ++y) {
        std::uint32_t* dst = raster::pixelRow(back, y);
        // The first row of the area has to be computed, since the row above it was not drawn in
        // this pass. At a scale of 4, a full image row is computed once and copied three times.
        if (y > device.top && ((y - origin.y) >> shift) == ((y - 1 - origin.y) >> shift)) {
            std::memcpy(dst + device.left, raster::pixelRow(back, y - 1) + device.left, rowBytes);
            continue;
        }
        const std::uint32_t* src = raster::pixelRow(composite, (y - origin.y) >> shift);
        // Without magnification device and image pixels match, so the row is one plain copy.
        if (shift == 0) {
            std::memcpy(dst + device.left, src + (device.left - origin.x), rowBytes);
            continue;
        }
        for (std::int32_t x = device.left; x < device.right; ++x) dst[x] = src[(x - origin.x) >> shift];
    }

    // The update rectangle is moved back to back buffer coordinates, so that nothing drawn on top
    // reaches outside it.
    const Rect clip{update.left + origin.x, update.top + origin.y, update.right + origin.x,
                    update.bottom + origin.y};
    const raster::Region clipRegion = raster::Region::fromRect(clip);
    const FrameSettings& settings = m_pFrame->m_settings;
    // The lines on the image's right and bottom edges lie just outside it.
    const Rect gridArea =
        intersect(Rect{update.left >> shift, update.top >> shift, ((update.right - 1) >> shift) + 1,
                       ((update.bottom - 1) >> shift) + 1},
                  {0, 0, width + 1, height + 1});
    // Scales are powers of two, so the grids start at 4. At a scale of 2 every second device pixel
    // would be a grid line.
    if (scale > 3 && settings.grid != 0 && !gridArea.isEmpty()) {
        // Lines on the boundaries of the image pixels the update touches, both ends included, each
        // a one-pixel line from its start up to (not including) its end, as a cosmetic pen draws
        // them; filled straight into the back buffer within the update rectangle.
        const Rect limit = intersect(clip, {0, 0, back.width(), back.height()});
        // x0 and x1 are line positions, not pixels. For touched pixels 1 and 2 the lines run at 1,
        // 2 and 3, and a line at width closes the image on the right.
        const std::int32_t x0 = gridArea.left, x1 = std::min(gridArea.right, width);
        const std::int32_t y0 = gridArea.top, y1 = std::min(gridArea.bottom, height);
        const auto fill = [&](Rect r, ColorRef colour) {
            // After this clipping the rows can be written directly.
            r = intersect(r, limit);
            const std::uint32_t pixel = raster::pixelOf(colour);
            for (std::int32_t y = r.top; y < r.bottom; ++y) {
                std::uint32_t* row = raster::pixelRow(back, y);
                std::fill(row + r.left, row + r.right, pixel);
            }
        };
        const auto lines = [&](ColorRef colour, std::int32_t stepX, std::int32_t stepY) {
            // Positions are multiplied in 64 bits and clamped only when the rectangle is made.
            const std::int64_t top = origin.y + std::int64_t{y0} * scale,
                               bottom = origin.y + std::int64_t{y1} * scale;
            const std::int64_t left = origin.x + std::int64_t{x0} * scale,
                               right = origin.x + std::int64_t{x1} * scale;
            const auto clamp32 = [](std::int64_t v) {
                return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
            };
            // Starts at the first multiple of stepX from x0 on. With x0 = 10 and a step of 8 the
            // remainder is 2, so 6 is added and the first line is at 16. The outer remainder keeps
            // an x0 of 16 where it is.
            for (std::int32_t x = x0 + (stepX - x0 % stepX) % stepX; x <= x1; x += stepX) {
                const std::int32_t at = clamp32(origin.x + std::int64_t{x} * scale);
                fill({at, clamp32(top), at + 1, clamp32(bottom)}, colour);
            }
            for (std::int32_t y = y0 + (stepY - y0 % stepY) % stepY; y <= y1; y += stepY) {
                const std::int32_t at = clamp32(origin.y + std::int64_t{y} * scale);
                fill({clamp32(left), at, clamp32(right), at + 1}, colour);
            }
        };
        if (settings.pixelGrid != 0) lines(settings.pixelGridColor, 1, 1);
        // The tile lines come second, so they cover the pixel grid where both fall on the same
        // place. The size test also keeps a zero step out of the remainder in lines.
        if (settings.tileGrid != 0 && m_pFrame->m_tileWidth > 0 && m_pFrame->m_tileHeight > 0)
            lines(settings.tileGridColor, m_pFrame->m_tileWidth, m_pFrame->m_tileHeight);
    }
    // The handles are drawn after the stretch and only placed through the mapping, so the
    // magnification of the image pixels does not touch them.
    if (DrawingShown() && m_nHitHandle >= 0) {
        DeviceContext dc(&back);
        dc.SelectClipRgn(&clipRegion);
        m_pCurrentDrawing->DrawHandles(&dc, &mapped, complement(m_crBackground), &clip);
    }
    if (OutlineShown()) {
        DeviceContext dc(&back);
        dc.SelectClipRgn(&clipRegion);
        // During a capture the fixed value 1 replaces the blink counter, so the timer does not
        // change the outline while something is dragged.
        m_pSelection->DrawOutline(&dc, m_bCapture ? 1 : m_nBlink, complement(m_crBackground));
    }
    return true;
}

void CPixeditView::composeArea(const Rect& area) {
    const std::int32_t x = area.left, y = area.top, w = area.width(), h = area.height();
    // The picture is built from the bottom up: the composite below, the layer, the floating
    // drawing and the composite above. With nothing below, the layer itself is the bottom and is
    // copied whole; otherwise it is laid over with the background colour as its transparent one.
    const bool below = m_pFrame->m_bHasBelow && m_pFrame->m_pBelowComposite;
    const Bitmap32& bottom = below ? *m_pFrame->m_pBelowComposite : *m_pLayerBitmap;
    // The background shows only where the bottom picture does not reach.
    if (!raster::isBitmap32(bottom) || bottom.width() < area.right || bottom.height() < area.bottom)
        fillRect(m_composite, area, m_crBackground);
    raster::bitBlt(m_composite, x, y, w, h, bottom, x, y);
    if (below) raster::DrawTransparent(m_composite, x, y, w, h, *m_pLayerBitmap, x, y, m_crBackground);
    if (DrawingShown()) {
        // The whole drawing is drawn: what falls outside the area is composed again before any
        // render reads it.
        DeviceContext dc(&m_composite);
        // The same clip as in MergeCurrentDrawing, so the floating drawing shows only where a
        // merge would write it.
        if (m_pSelection && m_pSelection->m_region) dc.SelectClipRgn(m_pSelection->m_region.get());
        m_pCurrentDrawing->Draw(&dc, &area);
    }
    if (m_pFrame->m_bHasAbove && m_pFrame->m_pAboveComposite)
        raster::DrawTransparent(m_composite, x, y, w, h, *m_pFrame->m_pAboveComposite, x, y,
                                m_pFrame->m_crAboveKey);
}

bool CPixeditView::OutlineShown() const {
    // A true result also means that there is a selection, so callers may use m_pSelection without
    // testing it again.
    return m_pSelection && !(m_nTool == 10150 && m_bCapture);
}

void CPixeditView::PaintLayerScaled(DeviceContext& dc, std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height) const {
    // Paints the stored layer alone, stretched as a whole into the rectangle; a floating drawing
    // that is not merged yet does not appear.
    if (!m_pLayerBitmap || !dc.bitmap()) return;
    raster::stretchBlt(*dc.bitmap(), x, y, width, height, *m_pLayerBitmap, 0, 0, m_pLayerBitmap->width(),
                       m_pLayerBitmap->height());
}

void CPixeditView::OnBlinkTimer() {
    // The counter runs on while the outline is hidden, so the blinking does not depend on when it
    // was last shown.
    ++m_nBlink;
    if (!OutlineShown() || m_backBuffer.width() <= 0) return;
    DeviceContext dc(&m_backBuffer);
    // The outline is drawn straight over the finished back buffer; the image is not composed again
    // for a blink.
    m_pSelection->DrawOutline(&dc, m_bCapture ? 1 : m_nBlink, complement(m_crBackground));
    m_repaintRects.push_back({0, 0, m_clientSize.cx, m_clientSize.cy});
}

// ---- Window events

void CPixeditView::OnInitialUpdate() {
    BuildAccelerators();
    m_timerRequests.emplace_back(0, 100);
}

void CPixeditView::OnMouseLeave() {
    // Rendering the tracked area again replaces what was drawn over it. The rectangle may be
    // cleared only afterwards, because RepaintRects reads it through the pointer.
    if (!m_rcTrack.isEmpty()) RepaintRects(&m_rcTrack, 1, 0);
    m_rcTrack = {};
}

// ---- Services

void CPixeditView::BuildAccelerators() {
    // The order of the table matters: TranslateKey takes the first match, so a hot key of the
    // frame wins over a built-in key with the same combination.
    std::vector<AccelEntry> table;
    if (m_pFrame) {
        table.reserve(m_pFrame->m_hotKeys.size() + kEditorKeys.size() + 2 * kUndoRedoKeys.size());
        for (const auto& [cmd, key] : m_pFrame->m_hotKeys)
            if (key != 0) table.push_back({kAccelVirtKey, key, cmd});
    }
    table.insert(table.end(), kEditorKeys.begin(), kEditorKeys.end());
    table.insert(table.end(), kUndoRedoKeys.begin(), kUndoRedoKeys.end());
    // Each undo and redo key is added a second time with Shift flipped and with the command from
    // the mirrored place in the table. In a table of two, entry 0 takes the command of entry 1 and
    // the other way round.
    for (std::size_t i = 0; i < kUndoRedoKeys.size(); ++i) {
        const AccelEntry& entry = kUndoRedoKeys[i];
        const AccelEntry& other = kUndoRedoKeys[kUndoRedoKeys.size() - 1 - i];
        table.push_back({static_cast<std::uint8_t>(entry.flags ^ kAccelShift), entry.key, other.cmd});
    }
    m_accel = std::move(table);
}

std::uint16_t CPixeditView::TranslateKey(std::uint16_t key, std::uint32_t modifiers) const {
    std::uint8_t flags = kAccelVirtKey;
    if (modifiers & 4) flags |= kAccelShift;
    if (modifiers & 8) flags |= kAccelControl;
    // The flags must match exactly, so a key pressed with an extra Shift does not find the entry
    // without it. A result of 0 means that no command belongs to the key.
    for (const AccelEntry& entry : m_accel)
        if (entry.key == key && entry.flags == flags) return entry.cmd;
    return 0;
}

std::int32_t CPixeditView::CollectUsedColors() {
    // The floating drawing is merged first so that its colours count too. This changes the layer
    // and pushes an undo record.
    MergeCurrentDrawing(true, false);
    m_nUsedColors = 0;
    if (!m_pLayerBitmap) return 0;
    // 17 buckets by colour / 16, each with the colours seen in it.
    std::array<std::vector<ColorRef>, 17> seen;
    const Bitmap32& bitmap = *m_pLayerBitmap;
    for (std::int32_t y = bitmap.height() - 1; y >= 0; --y) {
        for (std::int32_t x = bitmap.width() - 1; x >= 0; --x) {
            const ColorRef colour = raster::getPixel(bitmap, x, y);
            // The buckets only shorten the search for a known colour. Colour 291 gives 291 / 16 =
            // 18 and 18 % 17 = 1, so it is looked up in bucket 1 alone.
            auto& bucket = seen[(colour / 16) % 17];
            if (std::find(bucket.begin(), bucket.end(), colour) != bucket.end()) continue;
            // A 257th colour: too many to show.
            if (m_nUsedColors == m_usedColors.size()) {
                // The entries written so far stay in the array, but a count of 0 makes them void.
                // The caller gets the same result as without a layer.
                m_nUsedColors = 0;
                return 0;
            }
            bucket.push_back(colour);
            m_usedColors[m_nUsedColors++] = colour;
        }
    }
    return m_nUsedColors;
}

void CPixeditView::CopyDrawingToClipboard(bool cut) {
    if (!m_pCurrentDrawing) return;
    // Hiding keeps the object, so it can still be cloned below.
    if (cut) HideCurrentDrawingRecorded();
    // The clipboard gets a clone, so later moves of the floating drawing do not reach it.
    auto clip = std::make_unique<CClipping>(m_pCurrentDrawing->Clone());
    if (m_pFrame) m_pFrame->PushClipboardHistory(std::move(clip));
}

// ---- The floating drawing

void CPixeditView::MergeCurrentDrawing(bool refresh, bool keepCopy) {
    if (!m_pCurrentDrawing) return;
    // Copied because the drawing is replaced or destroyed before the bounds are used for the last
    // time.
    const Rect bounds = m_pCurrentDrawing->m_bounds;
    // The record is made and takes its first copy before the drawing touches the layer, and the
    // second copy follows right after; undo depends on this order for the old pixels and the old
    // modified flag.
    auto record = std::make_unique<CPixelAction>(this, &bounds);
    record->Capture(false);
    if (m_pLayerBitmap) {
        DeviceContext dc(m_pLayerBitmap.get());
        if (m_pSelection && m_pSelection->m_region) dc.SelectClipRgn(m_pSelection->m_region.get());
        m_pCurrentDrawing->Draw(&dc, nullptr);
    }
    record->Capture(true);
    if (keepCopy) {
        m_pCurrentDrawing = m_pCurrentDrawing->Clone();
        m_nHitHandle = INT_MAX;
    } else {
        m_pCurrentDrawing.reset();
        m_nHitHandle = -1;
    }
    PushImageRecord(std::move(record));
    // The drawing changed no pixel outside its bounds, as the record relies on too.
    if (refresh && m_pFrame) m_pFrame->RefreshAllViews(&bounds);
}

void CPixeditView::DropCurrentDrawing() {
    m_pCurrentDrawing.reset();
    m_drawingState = {};
    m_nHitHandle = -1;
}

bool CPixeditView::DropHiddenDrawing() {
    // A visible drawing is left alone, and only a drop returns true.
    if (!m_pCurrentDrawing || m_drawingState.visible != 0) return false;
    DropCurrentDrawing();
    return true;
}

void CPixeditView::SettleCurrentDrawing(bool refresh) {
    // Nothing floats afterwards in either case. A visible drawing goes into the layer, while a
    // hidden one is given up without changing a pixel.
    if (DrawingShown())
        MergeCurrentDrawing(refresh, false);
    else
        DropCurrentDrawing();
}

Rect CPixeditView::DrawingClientRect(std::int32_t margin) const {
    if (!m_pCurrentDrawing) return {};
    DeviceContext dc;
    SetViewMapping(dc);
    // The margin is added after the mapping, so it stays the same number of client pixels at each
    // zoom.
    return inflate(dc.LPtoDP(m_pCurrentDrawing->m_bounds), margin);
}

void CPixeditView::HideCurrentDrawingRecorded() {
    // Only the flags are cleared below and the object stays, which is why undoing this record can
    // show the drawing again.
    m_drawingHistory.Push(std::make_unique<CDrawingAction>(this));
    m_drawingState = {0, 0};
    m_nHitHandle = -1;
    if (m_pCurrentDrawing) {
        const Rect area = inflate(m_pCurrentDrawing->m_bounds, 4);
        Invalidate(&area);
    }
}

void CPixeditView::SetDrawingShown(bool shown) {
    // Unlike in HideCurrentDrawingRecorded, the second flag stays 1 when the drawing is hidden.
    // redoOne reads it as showable and can bring the drawing back without a record.
    m_drawingState = {static_cast<std::uint16_t>(shown ? 1 : 0), 1};
    m_nHitHandle = shown ? INT_MAX : -1;
    if (m_pCurrentDrawing) {
        const Rect area = inflate(m_pCurrentDrawing->m_bounds, 4);
        Invalidate(&area);
    }
}

// Moves and repaints but records nothing; a move that should be undone needs PushDrawingMove as
// well.
void CPixeditView::OffsetCurrentDrawing(Point delta) {
    if (!m_pCurrentDrawing) return;
    // A copy, because Offset works on the same object and the old place has to be repainted
    // together with the new one.
    const Rect before = m_pCurrentDrawing->m_bounds;
    m_pCurrentDrawing->Offset(delta, false);
    const Rect& after = m_pCurrentDrawing->m_bounds;
    const Rect both = inflate({std::min(before.left, after.left), std::min(before.top, after.top),
                               std::max(before.right, after.right), std::max(before.bottom, after.bottom)},
                              4);
    Invalidate(&both);
}

void CPixeditView::PushDrawingMove(Point delta) {
    // This only stores the distance. The drawing itself is not moved, so the caller has to have
    // moved it by the same delta.
    m_drawingHistory.Push(std::make_unique<CDrawingMoveAction>(this, delta.x, delta.y));
}

}  // namespace kel::pixedit
