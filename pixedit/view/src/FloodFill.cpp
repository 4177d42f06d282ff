// The scanline flood shared by the Paint Bucket and the Magic Wand, the colour runs of the wand's
// colour select, and the Paint Bucket tool.

#include <cstring>

#include "pixedit/CanvasTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixedit/UndoRecords.h"

namespace kel::pixedit {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Point;
using raster::Span;

// ---- Flood

std::vector<Span> FloodSpans(const Bitmap32& bitmap, Point seed, const raster::Region* area) {
    std::vector<Span> spans;
    const std::int32_t width = bitmap.width();
    const std::int32_t height = bitmap.height();
    if (!raster::isBitmap32(bitmap) || seed.x < 0 || seed.y < 0 || seed.x >= width || seed.y >= height)
        return spans;
    // Visited pixels, and with an area every pixel outside it, are marked here rather than in the
    // picture, so no colour of the picture can be taken for a mark.
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                    area ? 1 : 0);
    if (area)
        area->forEachSpanIn({0, 0, width, height},
                            [&](std::int32_t y, std::int32_t left, std::int32_t right) {
                                std::memset(&marks[static_cast<std::size_t>(y) * width + left], 0,
                                            static_cast<std::size_t>(right - left));
                            });
    const auto markRow = [&](std::int32_t y) { return &marks[static_cast<std::size_t>(y) * width]; };
    if (markRow(seed.y)[seed.x]) return spans;
    const std::uint32_t target = raster::pixelRow(bitmap, seed.y)[seed.x] & 0xFFFFFF;
    const auto matches = [&](const std::uint32_t* row, const std::uint8_t* mark, std::int32_t x) {
        return !mark[x] && (row[x] & 0xFFFFFF) == target;
    };

    // One queued point per run of matching neighbours: its last pixel within the span. Popped
    // first, it finds the same span as any other point of that run would, and the runs come off
    // the stack in the order a fill that queues every matching neighbour visits them.
    std::vector<Point> stack{seed};
    while (!stack.empty()) {
        const Point p = stack.back();
        stack.pop_back();
        const std::uint32_t* row = raster::pixelRow(bitmap, p.y);
        std::uint8_t* mark = markRow(p.y);
        if (!matches(row, mark, p.x)) continue;
        std::int32_t right = p.x;
        while (right < width && matches(row, mark, right)) mark[right++] = 1;
        std::int32_t left = p.x;
        while (left > 0 && matches(row, mark, left - 1)) mark[--left] = 1;
        spans.push_back({p.y, left, right});

        const bool hasBelow = p.y + 1 < height;
        const bool hasAbove = p.y > 0;
        const std::uint32_t* belowRow = hasBelow ? raster::pixelRow(bitmap, p.y + 1) : nullptr;
        const std::uint8_t* belowMark = hasBelow ? markRow(p.y + 1) : nullptr;
        const std::uint32_t* aboveRow = hasAbove ? raster::pixelRow(bitmap, p.y - 1) : nullptr;
        const std::uint8_t* aboveMark = hasAbove ? markRow(p.y - 1) : nullptr;
        // A run's end is seen one pixel later; the runs below go before those above at the same
        // end, as the pixels would be queued.
        bool inBelow = false;
        bool inAbove = false;
        for (std::int32_t x = left; x < right; ++x) {
            const bool below = hasBelow && matches(belowRow, belowMark, x);
            const bool above = hasAbove && matches(aboveRow, aboveMark, x);
            if (inBelow && !below) stack.push_back({x - 1, p.y + 1});
            if (inAbove && !above) stack.push_back({x - 1, p.y - 1});
            inBelow = below;
            inAbove = above;
        }
        if (inBelow) stack.push_back({right - 1, p.y + 1});
        if (inAbove) stack.push_back({right - 1, p.y - 1});
    }
    return spans;
}

std::vector<Span> ColourSpans(const Bitmap32& bitmap, ColorRef colour) {
    std::vector<Span> spans;
    if (!raster::isBitmap32(bitmap)) return spans;
    const std::uint32_t target = raster::pixelOf(colour & 0xFFFFFF);
    const std::int32_t width = bitmap.width();
    // Each row's edges (where matching starts or stops) are written without branching on the
    // pixels: every x is stored, and kept only when the match changes there.
    std::vector<std::int32_t> edges(static_cast<std::size_t>(width) + 2);
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        const std::uint32_t* row = raster::pixelRow(bitmap, y);
        std::size_t count = 0;
        bool previous = false;
        for (std::int32_t x = 0; x < width; ++x) {
            const bool match = (row[x] & 0xFFFFFF) == target;
            edges[count] = x;
            count += match != previous;
            previous = match;
        }
        edges[count] = width;
        count += previous;
        for (std::size_t i = 0; i + 1 < count; i += 2) spans.push_back({y, edges[i], edges[i + 1]});
    }
    return spans;
}

// ---- Paint Bucket

void BucketPress(CPixeditView& view, std::uint32_t, Point* point, ColorRef paint, ColorRef) {
    if (!point || !view.PointInClient(*point)) return;
    const Point p = view.ClientToImage(*point);
    if (!OnImage(view, p) || !view.m_pLayerBitmap) {
        view.SetToolCursor(kCursorNotAllowed);
        return;
    }
    view.SetToolCursor(kCursorPaintBucket);
    Bitmap32& layer = *view.m_pLayerBitmap;
    const raster::Region* area = HasSelectionRegion(view) ? view.m_pSelection->m_region.get() : nullptr;
    if (area && !area->contains(p.x, p.y)) return;
    const ColorRef colour = paint & 0xFFFFFF;
    if (raster::getPixel(layer, p.x, p.y) == colour) return;

    auto record = std::make_unique<CPixelAction>(&view, nullptr);
    record->Capture(false);
    const std::uint32_t pixel = raster::pixelOf(colour);
    for (const Span& span : FloodSpans(layer, p, area)) {
        std::uint32_t* row = raster::pixelRow(layer, span.y);
        for (std::int32_t x = span.left; x < span.right; ++x) row[x] = pixel;
    }
    record->Capture(true);
    view.PushImageRecord(std::move(record));
    if (view.m_pFrame) view.m_pFrame->RefreshAllViews();
    view.Invalidate(nullptr);
}

void BucketMove(CPixeditView& view, std::uint32_t, Point* point) {
    if (!point || !view.PointInClient(*point)) return;
    const Point p = view.ClientToImage(*point);
    if (OnImage(view, p)) {
        view.m_hCursor = kCursorPaintBucket;
        ShowImagePosition(view, p);
    } else {
        view.m_hCursor = kCursorNotAllowed;
        view.m_statusPanes[1].clear();
    }
}

void BucketCancel(CPixeditView& view) {
    DrawingHistoryStepBack(view);
}

void BucketSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorPaintBucket);
}

bool BucketSetCursor(CPixeditView& view, std::int32_t, std::int32_t) {
    view.SetToolCursor(kCursorPaintBucket);
    return true;
}

bool BucketLeave(CPixeditView&) {
    // The drawing history's records act on the floating drawing; kept in the image history they
    // would outlive it. The change of tool discards them.
    return true;
}

}  // namespace kel::pixedit
