/*
 * Paints a spray stroke: each stored point becomes a scattered dab of single pixels. A dab is
 * drawn from a random sequence started afresh from that point's own seed, so a redraw or a clone
 * with the same density shows the same specks. The dab's size, which Draw uses to place pixels,
 * also sets how far RecalcBounds reaches around a point. Draw leaves the object unchanged, and the
 * seeds belong to the points by index.
 */
#include "pixeditmodel/SplayScar.h"

#include "ObjectGeometry.h"
#include "pixeditmodel/Random.h"

namespace kel::pixedit {

using geometry::add;
using geometry::sub;
using raster::Point;
using raster::Rect;

const RuntimeClass CSplayScar::kClass{"CSplayScar", 1, &CContents::kClass,
                                      [] { return std::unique_ptr<CObject>(new CSplayScar); }};

// The density is stored in the copy modulo 100, so 125 becomes 25, while the source keeps its
// value.
std::unique_ptr<CContents> CSplayScar::Clone() const {
    auto copy = std::make_unique<CSplayScar>();
    copy->m_bounds = m_bounds;
    copy->m_points = m_points;
    copy->m_width = m_width;
    copy->m_height = m_height;
    copy->m_round = m_round;
    copy->m_colour = m_colour;
    copy->m_density = m_density % 100;
    copy->m_seeds = m_seeds;
    return copy;
}

// Given a point, the bounds grow by that one dab; without one they are rebuilt from the stored
// points. A width of 5 at x = 30 spans 28 to 33, the extra 1 taking in the last column Draw can
// reach.
void CSplayScar::RecalcBounds(const Point* pNewPoint) {
    const std::int32_t w = m_width;
    const std::int32_t g = m_height;
    if (pNewPoint) {
        const Point p = *pNewPoint;
        m_bounds = geometry::unionRect(
            m_bounds, {sub(p.x, w / 2), sub(p.y, g / 2), add(p.x, w / 2 + 1), add(p.y, g / 2 + 1)});
        return;
    }
    m_bounds = geometry::boundsOf(m_points, w, g, w + 1, g + 1);
}

void CSplayScar::Draw(raster::DeviceContext* pDC, const Rect*) const {
    if (!pDC || m_points.empty() || m_width <= 0 || m_height <= 0 || m_density == 0) return;
    const std::int32_t w = m_width;
    const std::int32_t g = m_height;
    const std::uint32_t area = static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(g);
    const std::uint32_t d = m_density;
    raster::Region region;
    if (m_round != 0) region = raster::Region::fromEllipse({-w / 2, -g / 2, w / 2, g / 2});

    CR250Random random;
    // A missing seed counts as 0. Reseeding here keeps a dab's pattern independent of how many
    // numbers the other dabs used.
    for (std::size_t n = m_points.size(); n-- > 0;) {
        const Point p = m_points[n];
        random.Seed(static_cast<std::int32_t>(n < m_seeds.size() ? m_seeds[n] : 0));
        std::uint32_t remaining = area;
        std::uint32_t painted = 0;
        for (std::int32_t j = 0; j <= g / 2; ++j) {
            // One quadrant is walked and mirrored into four. The test on remaining also keeps the
            // division below from meeting zero.
            for (std::int32_t i = 0; i <= w / 2 && remaining > 0; ++i) {
                // The ellipse is centred on the origin, so once a cell is outside it, the rest of
                // the row is too.
                if (m_round != 0 && !region.contains(i, j)) break;
                const Point candidates[] = {{add(p.x, i), add(p.y, j)},
                                            {sub(p.x, i), add(p.y, j)},
                                            {add(p.x, i), sub(p.y, j)},
                                            {sub(p.x, i), sub(p.y, j)}};
                for (const Point& c : candidates) {
                    const double u = random.NextDouble();
                    // Denser toward the end of the dab, so that about the density's share of its
                    // cells is painted.
                    const double threshold = static_cast<double>((area - painted / d) / remaining * d) * 0.01;
                    if (u < threshold) {
                        pDC->SetPixelV(c.x, c.y, m_colour);
                        ++painted;
                    }
                }
                --remaining;
            }
        }
    }
}

}  // namespace kel::pixedit
