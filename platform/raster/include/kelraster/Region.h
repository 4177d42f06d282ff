#pragma once
// Geometry of the drawing and its regions.
//
// Raster rules of every drawing call: pixel (x, y) stands for the point (x, y), so pixel centres lie
// on whole coordinates. Boxes (rectangles, ellipses, regions) are normalised; their left and top are
// inclusive, their right and bottom exclusive. A fill takes the pixels whose point lies inside the
// figure; a point on a left or top edge is inside, one on a right or bottom edge outside. The ellipse
// of a box is the one inscribed in the box's pixels (from left - 1/2 to right - 1/2, likewise
// vertically); ellipseSpans is the one place that draws it.
//
// A region is a banded list of pixel spans: bands of rows, top to bottom, that do not overlap, each
// with the same sorted, disjoint, non-touching spans on every row; neighbouring bands with the same
// spans are joined, so equal areas have equal bands.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kel::raster {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    // The same box with left <= right and top <= bottom.
    Rect normalised() const;
};

// One row's run of pixels: x from left to right - 1 on row y.
struct Span {
    std::int32_t y = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// The rows of the ellipse inscribed in the box (normalised first): for each row y from top to
// bottom - 1 that holds pixels, fn(y, left, right) with the pixels left .. right - 1.
void ellipseSpans(const Rect& box, const std::function<void(std::int32_t, std::int32_t, std::int32_t)>& fn);

// What a region's bounding box is: the results of GetRgnBox and CombineRgn.
enum class RegionKind { Error = 0, Null = 1, Simple = 2, Complex = 3 };

// How combine joins two regions.
enum class CombineMode { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

class Region {
public:
    struct Band {
        std::int32_t top = 0;
        std::int32_t bottom = 0;
        std::uint32_t first = 0;  // index of its first span edge in edges()
        std::uint32_t count = 0;  // number of edges: two per span (left, right)
    };

    Region() = default;
    static Region fromRect(const Rect& box);
    static Region fromEllipse(const Rect& box);
    // The union of the spans, in one pass. The spans must be sorted by row and then by left; empty
    // spans are left out, overlapping and touching ones joined. Unsorted input gives an empty region.
    static Region fromSpans(std::span<const Span> spans);
    // The union of rectangles in any order.
    static Region fromRects(std::span<const Rect> rects);

    // a op b (Copy gives a).
    static Region combine(const Region& a, const Region& b, CombineMode mode);

    bool isEmpty() const { return m_bands.empty(); }
    // The bounding box ((0, 0, 0, 0) when empty) and what it is: Null, Simple (one rectangle) or
    // Complex.
    RegionKind box(Rect& bounds) const;
    bool contains(std::int32_t x, std::int32_t y) const;
    // Moves the region; false (and nothing moved) when a coordinate would overflow.
    bool offset(std::int32_t dx, std::int32_t dy);
    void clear();

    const std::vector<Band>& bands() const { return m_bands; }
    const std::vector<std::int32_t>& edges() const { return m_edges; }
    // Every span row by row, top to bottom.
    void forEachSpan(const std::function<void(std::int32_t, std::int32_t, std::int32_t)>& fn) const;
    // Every span inside the rows top .. bottom - 1 cut to the columns left .. right - 1.
    void forEachSpanIn(const Rect& clip,
                       const std::function<void(std::int32_t, std::int32_t, std::int32_t)>& fn) const;

    friend bool operator==(const Region& a, const Region& b);

private:
    friend class RegionBuilder;
    std::vector<Band> m_bands;
    std::vector<std::int32_t> m_edges;
};

// Appends bands top to bottom, joining a band to the one above when they touch and have the same
// spans.
class RegionBuilder {
public:
    explicit RegionBuilder(Region& target) : m_region(target) { m_region.clear(); }
    // The spans of rows top .. bottom - 1 as edge pairs (sorted, disjoint, non-touching); top must
    // not be above the bottom of the band added before.
    void addBand(std::int32_t top, std::int32_t bottom, std::span<const std::int32_t> edges);

private:
    Region& m_region;
};

}  // namespace kel::raster
