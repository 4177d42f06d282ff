/*
 * Turns closed polygons into horizontal runs of pixels by walking rows from top to bottom. The
 * edges of every figure are cut to the limit's rows and sorted by first row; an active list then
 * gives each row its crossings, and a winding count over them, taken from left to right, opens and
 * closes the runs handed to the callback. Pixels are sampled at whole coordinates and both ends of
 * a range are rounded up, so two shapes sharing an edge neither overlap nor leave a gap along it.
 */
#include "kelraster/Scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kel::raster {

namespace {

struct Edge {
    double x0, y0, x1, y1;
    int direction;
    std::int64_t firstRow;
    std::int64_t endRow;  // rows firstRow .. endRow - 1
};

struct Crossing {
    double x;
    int direction;
};

// Rounding up makes a run half-open: crossings at 2.5 and 5 give columns 3 and 4. The comparisons
// come before the cast to keep its input in range, and the negated one also sends a NaN to the
// left limit.
std::int32_t clampColumn(double x, const Rect& limit) {
    if (!(x > limit.left)) return limit.left;
    if (x >= limit.right) return limit.right;
    return static_cast<std::int32_t>(std::ceil(x));
}

}  // namespace

void scanFigures(std::span<const Figure> figures, FillRule rule, const Rect& limit, const SpanFn& fn) {
    if (limit.isEmpty()) return;
    std::vector<Edge> edges;
    for (const Figure& figure : figures) {
        for (std::size_t i = 0; i < figure.size(); ++i) {
            PointF a = figure[i];
            PointF b = figure[(i + 1) % figure.size()];
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
                return;
            if (a.y == b.y) continue;
            int direction = 1;
            if (a.y > b.y) {
                std::swap(a, b);
                direction = -1;
            }
            // An edge covers the rows with a.y <= row < b.y, so a vertex shared by two edges is
            // not counted twice: 2.5 to 5 gives rows 3 and 4.
            const double first = std::max(std::ceil(a.y), static_cast<double>(limit.top));
            const double end = std::min(std::ceil(b.y), static_cast<double>(limit.bottom));
            if (first >= end) continue;
            edges.push_back({a.x, a.y, b.x, b.y, direction, static_cast<std::int64_t>(first),
                             static_cast<std::int64_t>(end)});
        }
    }
    if (edges.empty()) return;
    std::sort(edges.begin(), edges.end(),
              [](const Edge& l, const Edge& r) { return l.firstRow < r.firstRow; });
    std::vector<const Edge*> active;
    std::vector<Crossing> crossings;
    std::size_t next = 0;
    std::int64_t y = edges.front().firstRow;
    while (next < edges.size() || !active.empty()) {
        // With no edge active, the walk jumps straight to the next one's first row instead of
        // stepping through the empty rows between.
        if (active.empty() && next < edges.size()) y = std::max(y, edges[next].firstRow);
        while (next < edges.size() && edges[next].firstRow <= y) active.push_back(&edges[next++]);
        crossings.clear();
        for (const Edge* edge : active) {
            const double t = static_cast<double>(y) - edge->y0;
            const double x = edge->x0 + (t * (edge->x1 - edge->x0)) / (edge->y1 - edge->y0);
            crossings.push_back({x, edge->direction});
        }
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        std::int32_t runLeft = 0;
        for (const Crossing& crossing : crossings) {
            const bool wasInside = rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
            winding += rule == FillRule::EvenOdd ? 1 : crossing.direction;
            const bool inside = rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
            if (!wasInside && inside) {
                runLeft = clampColumn(crossing.x, limit);
            } else if (wasInside && !inside) {
                const std::int32_t right = clampColumn(crossing.x, limit);
                if (right > runLeft) fn(static_cast<std::int32_t>(y), runLeft, right);
            }
        }
        ++y;
        active.erase(
            std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->endRow <= y; }),
            active.end());
    }
}

}  // namespace kel::raster
