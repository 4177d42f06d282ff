/*
 * Stores pixel areas as bands of rows, each band pointing at a run of x edges in one shared array;
 * pixels from an even-numbered edge up to the next edge are inside. Shapes, span lists and the
 * sweep that combines two regions all pass their rows, top to bottom, through
 * RegionBuilder::addBand, which writes into the region it was given. Queries rely on what that
 * produces: bands ascending and disjoint, edges strictly increasing and even in number, right and
 * bottom exclusive.
 */
#include "kelraster/Region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kel::raster {

namespace {

// The ellipse test multiplies four box dimensions together, which outgrows 64 bits early: 100000
// to the fourth power is 10^20, while an int64 ends near 9.2 * 10^18.
__extension__ typedef __int128 Wide;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Each mode gives false when both inputs are outside. Since both edge lists end outside, the
// combined list also closes and has an even count.
bool apply(CombineMode mode, bool inA, bool inB) {
    switch (mode) {
        case CombineMode::And:
            return inA && inB;
        case CombineMode::Or:
            return inA || inB;
        case CombineMode::Xor:
            return inA != inB;
        case CombineMode::Diff:
            return inA && !inB;
        case CombineMode::Copy:
            return inA;
    }
    return false;
}

// The edges of a op b for one row: both lists strictly increasing.
void combineEdges(std::span<const std::int32_t> a, std::span<const std::int32_t> b, CombineMode mode,
                  std::vector<std::int32_t>& out) {
    out.clear();
    std::size_t i = 0;
    std::size_t j = 0;
    bool inA = false;
    bool inB = false;
    bool in = false;
    while (i < a.size() || j < b.size()) {
        // An exhausted list reads as kMax. The index checks below keep that from being taken for a
        // real edge at kMax.
        const std::int32_t x = std::min(i < a.size() ? a[i] : kMax, j < b.size() ? b[j] : kMax);
        if (i < a.size() && a[i] == x) {
            inA = !inA;
            ++i;
        }
        // Both lists are advanced at the same x before the result is judged. For Or of 0..5 and
        // 5..9, A leaves and B enters at 5, the result stays true, and only 0 and 9 are written.
        if (j < b.size() && b[j] == x) {
            inB = !inB;
            ++j;
        }
        const bool result = apply(mode, inA, inB);
        if (result != in) {
            out.push_back(x);
            in = result;
        }
    }
}

}  // namespace

Rect Rect::normalised() const {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

void ellipseSpans(const Rect& box, const std::function<void(std::int32_t, std::int32_t, std::int32_t)>& fn) {
    const Rect r = box.normalised();
    const std::int64_t w = std::int64_t{r.right} - r.left;
    const std::int64_t h = std::int64_t{r.bottom} - r.top;
    if (w <= 0 || h <= 0) return;
    // In doubled coordinates about the centre, X = 2x - (left + right - 1): a point is inside when
    // X^2 h^2 + Y^2 w^2 < w^2 h^2.
    const std::int64_t cx2 = std::int64_t{r.left} + r.right - 1;
    const std::int64_t cy2 = std::int64_t{r.top} + r.bottom - 1;
    const Wide hh = Wide{h} * h;
    for (std::int64_t y = r.top; y < r.bottom; ++y) {
        const std::int64_t yy = 2 * y - cy2;
        const Wide rest = hh - Wide{yy} * yy;
        if (rest <= 0) continue;
        const Wide limit = Wide{w} * w * rest;  // X^2 h^2 < limit
        const auto inside = [&](std::int64_t x) {
            const Wide xx = 2 * x - cx2;
            return xx * xx * hh < limit;
        };
        const double reach =
            static_cast<double>(w) * std::sqrt(static_cast<double>(rest)) / static_cast<double>(h);
        // The square root is just a first guess. The two loops after it step to the exact
        // rightmost inside pixel with integer arithmetic, so floating-point rounding cannot shift
        // the outline.
        std::int64_t xmax = static_cast<std::int64_t>(std::floor((static_cast<double>(cx2) + reach) / 2.0));
        while (inside(xmax + 1)) ++xmax;
        while (xmax * 2 >= cx2 && !inside(xmax)) --xmax;
        // A narrow tip may cover no pixel. In a box 2 wide and 8 high, row 0 tests 64 < 60 at x =
        // 1 and is skipped.
        if (xmax * 2 < cx2) continue;
        // The left end mirrors the right one about the centre. For a 4 by 4 box at the origin, cx2
        // is 3 and row 0 gives xmax 2, so the span runs from 1 to 3, exclusive.
        fn(static_cast<std::int32_t>(y), static_cast<std::int32_t>(cx2 - xmax),
           static_cast<std::int32_t>(xmax + 1));
    }
}

// Callers must add bands from top to bottom without overlap. The edges must not view this region's
// own edge array, because the insert can reallocate it.
void RegionBuilder::addBand(std::int32_t top, std::int32_t bottom, std::span<const std::int32_t> edges) {
    if (bottom <= top || edges.empty()) return;
    auto& bands = m_region.m_bands;
    auto& all = m_region.m_edges;
    if (!bands.empty()) {
        Region::Band& last = bands.back();
        // Extending the previous band when rows touch and edges match keeps one representation per
        // area, which operator== depends on.
        if (last.bottom == top && last.count == edges.size() &&
            std::equal(edges.begin(), edges.end(), all.begin() + last.first)) {
            last.bottom = bottom;
            return;
        }
    }
    // The band is recorded before its edges are appended, as the current array size is the index
    // of its first edge.
    bands.push_back(
        {top, bottom, static_cast<std::uint32_t>(all.size()), static_cast<std::uint32_t>(edges.size())});
    all.insert(all.end(), edges.begin(), edges.end());
}

Region Region::fromRect(const Rect& box) {
    Region region;
    const Rect r = box.normalised();
    if (r.isEmpty()) return region;
    const std::int32_t edges[2] = {r.left, r.right};
    RegionBuilder(region).addBand(r.top, r.bottom, edges);
    return region;
}

Region Region::fromEllipse(const Rect& box) {
    Region region;
    RegionBuilder builder(region);
    ellipseSpans(box, [&](std::int32_t y, std::int32_t left, std::int32_t right) {
        const std::int32_t edges[2] = {left, right};
        // Rows go in singly and addBand merges equal neighbours: the 4 by 4 ellipse has rows 1..3,
        // 0..4, 0..4, 1..3 and ends up as three bands.
        builder.addBand(y, y + 1, edges);
    });
    return region;
}

// Spans must be sorted by y, then by left; touching or overlapping ones within a row are joined.
Region Region::fromSpans(std::span<const Span> spans) {
    Region region;
    RegionBuilder builder(region);
    std::vector<std::int32_t> row;
    std::int32_t rowY = 0;
    bool haveRow = false;
    std::int32_t lastLeft = 0;
    for (const Span& span : spans) {
        // One span out of order discards everything and yields an empty region. Empty spans count
        // here too, since they are skipped only after this check.
        if (haveRow && (span.y < rowY || (span.y == rowY && span.left < lastLeft))) {
            region.clear();
            return region;
        }
        if (!haveRow || span.y != rowY) {
            if (haveRow) builder.addBand(rowY, rowY + 1, row);
            row.clear();
            rowY = span.y;
            haveRow = true;
        }
        lastLeft = span.left;
        if (span.right <= span.left) continue;
        // Touching spans must merge, or the same x would appear twice and break the strictly
        // increasing order: 2..5 and 5..8 become 2..8.
        if (!row.empty() && span.left <= row.back()) {
            row.back() = std::max(row.back(), span.right);
        } else {
            row.push_back(span.left);
            row.push_back(span.right);
        }
    }
    // A row is emitted when the next one begins, so the last row has to be flushed here.
    if (haveRow) builder.addBand(rowY, rowY + 1, row);
    return region;
}

Region Region::fromRects(std::span<const Rect> rects) {
    if (rects.empty()) return {};
    if (rects.size() == 1) return fromRect(rects[0]);
    const std::size_t half = rects.size() / 2;
    // Halving the list keeps recursion depth logarithmic and unites regions built from similar
    // numbers of rectangles, instead of running one growing region against each rectangle in turn.
    return combine(fromRects(rects.first(half)), fromRects(rects.subspan(half)), CombineMode::Or);
}

// Sweeps downwards through strips in which neither input changes, combining the edges of each
// strip. Rows 0..10 and 5..15 split into 0..5, 5..10 and 10..15.
Region Region::combine(const Region& a, const Region& b, CombineMode mode) {
    if (mode == CombineMode::Copy) return a;
    Region result;
    RegionBuilder builder(result);
    std::vector<std::int32_t> out;
    const std::span<const std::int32_t> none;
    std::size_t ia = 0;
    std::size_t ib = 0;
    // The 64-bit limits lie outside every band coordinate, so they can mark "not started" here and
    // "no bands left" below.
    std::int64_t y = std::numeric_limits<std::int64_t>::min();
    while (ia < a.m_bands.size() || ib < b.m_bands.size()) {
        const std::int64_t topA =
            ia < a.m_bands.size() ? a.m_bands[ia].top : std::numeric_limits<std::int64_t>::max();
        const std::int64_t topB =
            ib < b.m_bands.size() ? b.m_bands[ib].top : std::numeric_limits<std::int64_t>::max();
        // Jumps over gaps covered by neither region. At least one input therefore covers y, which
        // keeps next finite and greater than y.
        y = std::max(y, std::min(topA, topB));
        const bool inA = topA <= y;
        const bool inB = topB <= y;
        const std::int64_t next = std::min(inA ? std::int64_t{a.m_bands[ia].bottom} : topA,
                                           inB ? std::int64_t{b.m_bands[ib].bottom} : topB);
        const auto edgesOf = [](const Region& region, std::size_t index) {
            const Band& band = region.m_bands[index];
            return std::span<const std::int32_t>(region.m_edges.data() + band.first, band.count);
        };
        combineEdges(inA ? edgesOf(a, ia) : none, inB ? edgesOf(b, ib) : none, mode, out);
        builder.addBand(static_cast<std::int32_t>(y), static_cast<std::int32_t>(next), out);
        // A band is passed only once its bottom is reached; a taller one stays current for the
        // next strip.
        if (inA && a.m_bands[ia].bottom == next) ++ia;
        if (inB && b.m_bands[ib].bottom == next) ++ib;
        y = next;
    }
    return result;
}

RegionKind Region::box(Rect& bounds) const {
    if (m_bands.empty()) {
        bounds = {};
        return RegionKind::Null;
    }
    std::int32_t left = kMax;
    std::int32_t right = std::numeric_limits<std::int32_t>::min();
    for (const Band& band : m_bands) {
        // Edges are sorted, so the first and last of a band are its extremes.
        left = std::min(left, m_edges[band.first]);
        right = std::max(right, m_edges[band.first + band.count - 1]);
    }
    bounds = {left, m_bands.front().top, right, m_bands.back().bottom};
    return m_bands.size() == 1 && m_bands.front().count == 2 ? RegionKind::Simple : RegionKind::Complex;
}

// Finds the first band whose exclusive bottom lies below y in the picture, then rejects y if it
// falls in the gap above that band. With edges 2 and 5, x = 2 is inside and x = 5 is not.
bool Region::contains(std::int32_t x, std::int32_t y) const {
    const auto band = std::upper_bound(m_bands.begin(), m_bands.end(), y,
                                       [](std::int32_t value, const Band& b) { return value < b.bottom; });
    if (band == m_bands.end() || y < band->top) return false;
    const auto begin = m_edges.begin() + band->first;
    const auto end = begin + band->count;
    // Inside when an odd number of edges lie at or left of x.
    return (std::upper_bound(begin, end, x) - begin) % 2 == 1;
}

bool Region::offset(std::int32_t dx, std::int32_t dy) {
    if (m_bands.empty()) return true;
    Rect bounds;
    box(bounds);
    const auto fits = [](std::int64_t v) {
        return v >= std::numeric_limits<std::int32_t>::min() && v <= kMax;
    };
    // The bounds enclose every edge and band, so checking them in 64 bits rules out overflow in
    // the loops below. Failing before any change leaves the region as it was.
    if (!fits(std::int64_t{bounds.left} + dx) || !fits(std::int64_t{bounds.right} + dx) ||
        !fits(std::int64_t{bounds.top} + dy) || !fits(std::int64_t{bounds.bottom} + dy))
        return false;
    for (Band& band : m_bands) {
        band.top += dy;
        band.bottom += dy;
    }
    for (std::int32_t& edge : m_edges) edge += dx;
    return true;
}

void Region::clear() {
    m_bands.clear();
    m_edges.clear();
}

void Region::forEachSpan(const std::function<void(std::int32_t, std::int32_t, std::int32_t)>& fn) const {
    for (const Band& band : m_bands)
        for (std::int32_t y = band.top; y < band.bottom; ++y)
            for (std::uint32_t i = 0; i < band.count; i += 2)
                fn(y, m_edges[band.first + i], m_edges[band.first + i + 1]);
}

// Visits the same spans as forEachSpan, cut to clip. The binary search skips bands that end at or
// above clip.top, and an empty or reversed clip produces no calls.
void Region::forEachSpanIn(const Rect& clip,
                           const std::function<void(std::int32_t, std::int32_t, std::int32_t)>& fn) const {
    auto band = std::upper_bound(m_bands.begin(), m_bands.end(), clip.top,
                                 [](std::int32_t value, const Band& b) { return value < b.bottom; });
    for (; band != m_bands.end() && band->top < clip.bottom; ++band) {
        const std::int32_t top = std::max(band->top, clip.top);
        const std::int32_t bottom = std::min(band->bottom, clip.bottom);
        for (std::int32_t y = top; y < bottom; ++y)
            for (std::uint32_t i = 0; i < band->count; i += 2) {
                const std::int32_t left = std::max(m_edges[band->first + i], clip.left);
                const std::int32_t right = std::min(m_edges[band->first + i + 1], clip.right);
                if (left < right) fn(y, left, right);
            }
    }
}

// Compares structure instead of pixels, which suffices because addBand merges equal neighbours.
// The first indices need no check, as they follow from the counts of the preceding bands.
bool operator==(const Region& a, const Region& b) {
    if (a.m_bands.size() != b.m_bands.size() || a.m_edges != b.m_edges) return false;
    for (std::size_t i = 0; i < a.m_bands.size(); ++i)
        if (a.m_bands[i].top != b.m_bands[i].top || a.m_bands[i].bottom != b.m_bands[i].bottom ||
            a.m_bands[i].count != b.m_bands[i].count)
            return false;
    return true;
}

}  // namespace kel::raster
