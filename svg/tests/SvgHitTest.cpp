// Hit testing against cairo: random paths (both fill rules, strokes with every join,
// transforms) queried at random pixels with POINTER_QUERY agree with cairo_in_fill and
// cairo_in_stroke at the pixel's centre, except within a pixel of an edge.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "InteractionBench.h"

namespace kel::svg::svg_hit_test {
namespace {

// Compares the engine's pointer queries with cairo's own geometry tests on thirty random closed
// paths. One path description is turned into SVG markup for the engine and into cairo calls for
// the reference, so both must apply the same rounding, transform and stroke settings. Each path is
// then queried at a thousand random pixels. Those near an edge are left out, and counters check
// that enough pixels remain and that hits and misses both occur.
constexpr int kSize = 200;

struct RandomPath {
    std::vector<double> points;  // x, y pairs; a cubic uses three after its start
    std::vector<char> commands;  // 'M', 'L', 'C'
    bool evenOdd = false;
    bool stroke = false;
    double width = 1;
    // The value also indexes the table of join names in svg(), so the two orders must stay the
    // same.
    int join = 0;  // 0 miter, 1 round, 2 bevel
    double angle = 0, scale = 1, tx = 0, ty = 0;

    // Writes the path with two decimals and closes it. The index moves on by one x, y pair for
    // each point: three for a cubic, one for the others.
    std::string svg() const {
        std::string d;
        char buffer[64];
        std::size_t at = 0;
        for (char c : commands) {
            const int n = c == 'C' ? 3 : 1;
            d += c;
            for (int i = 0; i < n; ++i, at += 2) {
                std::snprintf(buffer, sizeof buffer, " %.2f %.2f", points[at], points[at + 1]);
                d += buffer;
            }
            d += ' ';
        }
        d += 'Z';
        static const char* joins[] = {"miter", "round", "bevel"};
        std::snprintf(buffer, sizeof buffer, "%.2f", width);
        // A stroked path gets fill='none' so that its interior does not count as a hit. A filled
        // path names only its rule and relies on the default fill.
        std::string paint = stroke ? std::string("fill='none' stroke='black' stroke-width='") + buffer +
                                         "' stroke-linejoin='" + joins[join] + "'"
                                   : std::string("fill-rule='") + (evenOdd ? "evenodd" : "nonzero") + "'";
        char transform[128];
        std::snprintf(transform, sizeof transform, "translate(%.2f %.2f) rotate(%.0f) scale(%.2f)", tx, ty,
                      angle, scale);
        return "<path id='p' d='" + d + "' " + paint + " transform='" + transform + "'/>";
    }

    void trace(cairo_t* cr) const {
        cairo_new_path(cr);
        cairo_identity_matrix(cr);
        cairo_translate(cr, tx, ty);
        // Cairo applies the latest transform call to points first, so translate, rotate, scale
        // here matches the same order in the SVG transform list.
        cairo_rotate(cr, angle * 3.14159265358979323846 / 180);
        cairo_scale(cr, scale, scale);
        std::size_t at = 0;
        for (char c : commands) {
            // The values as the document spells them.
            auto v = [&](std::size_t i) { return std::round(points[i] * 100) / 100; };
            if (c == 'M') cairo_move_to(cr, v(at), v(at + 1));
            if (c == 'L') cairo_line_to(cr, v(at), v(at + 1));
            if (c == 'C') cairo_curve_to(cr, v(at), v(at + 1), v(at + 2), v(at + 3), v(at + 4), v(at + 5));
            at += c == 'C' ? 6 : 2;
        }
        cairo_close_path(cr);
        // Cairo converts points as they are added, so resetting the matrix keeps the shape and
        // makes later queries take device pixels. The line width is then in pixels as well, hence
        // the multiplication by the scale, which is exact because the scale is uniform.
        cairo_identity_matrix(cr);
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_line_width(cr, width * scale);
        cairo_set_line_join(cr, join == 0   ? CAIRO_LINE_JOIN_MITER
                                : join == 1 ? CAIRO_LINE_JOIN_ROUND
                                            : CAIRO_LINE_JOIN_BEVEL);
        // 4 is SVG's default miter limit, while cairo starts with 10; sharp corners would
        // otherwise end differently.
        cairo_set_miter_limit(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }
};

// Kind 0 is a nonzero fill, 1 an even-odd fill and 2 a stroke. Points within 90 units of the
// origin are moved to the middle of the picture, and with a scale of up to 1.59 some of them land
// outside it. Every property comes from the one generator, so an added or reordered draw changes
// all later paths and pixels.
RandomPath randomPath(std::mt19937& random, int kind) {
    std::uniform_real_distribution<double> coordinate(-90, 90);
    std::uniform_int_distribution<int> count(3, 9);
    RandomPath path;
    const int n = count(random);
    for (int i = 0; i < n; ++i) {
        const char c = i == 0 ? 'M' : (random() % 4 == 0 ? 'C' : 'L');
        path.commands.push_back(c);
        for (int k = 0; k < (c == 'C' ? 3 : 1); ++k) {
            path.points.push_back(coordinate(random));
            path.points.push_back(coordinate(random));
        }
    }
    path.evenOdd = kind == 1;
    path.stroke = kind == 2;
    path.width = 2 + static_cast<double>(random() % 1200) / 100;
    path.join = static_cast<int>(random() % 3);
    path.angle = static_cast<double>(random() % 360);
    path.scale = 0.6 + static_cast<double>(random() % 100) / 100;
    path.tx = path.ty = kSize / 2;
    return path;
}

TEST(SvgHit, PointerQueriesAgreeWithCairoAwayFromEdges) {
    std::mt19937 random(20261215);
    // Nothing is ever drawn on this surface. Cairo's containment tests ignore its size, so 4 x 4
    // pixels are enough to hold a context.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(surface);
    const char* kinds[] = {"nonzero fill", "even-odd fill", "stroke"};
    int totalHits = 0, totalCompared = 0;
    for (int round = 0; round < 30; ++round) {
        // Three kinds against two drawing modes means each kind gets five documents that were
        // rendered before the queries and five that were not.
        const int kind = round % 3;
        const RandomPath path = randomPath(random, kind);
        const std::string size =
            "width='" + std::to_string(kSize) + "' height='" + std::to_string(kSize) + "'";
        InteractionBench bench(svgDocument(path.svg(), size.c_str()), kSize, kSize);
        ASSERT_EQ(bench.loaded(), SVG_OK) << path.svg();
        // Every other document is drawn first: its queries pass over elements by their boxes.
        if (round % 2 == 1) {
            ASSERT_EQ(bench.render(), SVG_OK);
        }
        path.trace(cr);
        auto inside = [&](double x, double y) {
            return (path.stroke ? cairo_in_stroke(cr, x, y) : cairo_in_fill(cr, x, y)) != 0;
        };
        int compared = 0, disagreed = 0, hits = 0;
        for (int i = 0; i < 1000; ++i) {
            const int x = static_cast<int>(random() % kSize), y = static_cast<int>(random() % kSize);
            const bool expected = inside(x + 0.5, y + 0.5);
            // Near an edge: cairo answers differently somewhere within a pixel (sampled every
            // quarter pixel, so that thin spikes between curves count too).
            bool nearEdge = false;
            // Samples a 9 x 9 grid of quarter-pixel steps, one pixel each way, and stops at the
            // first differing answer.
            for (int dy = -4; dy <= 4 && !nearEdge; ++dy)
                for (int dx = -4; dx <= 4 && !nearEdge; ++dx)
                    if (inside(x + 0.5 + dx / 4.0, y + 0.5 + dy / 4.0) != expected) nearEdge = true;
            if (nearEdge) continue;
            ++compared;
            // The path is the document's only shape, so any element returned counts as a hit on
            // it.
            const bool got = bench.query(x, y) != nullptr;
            hits += got ? 1 : 0;
            if (got != expected) {
                ++disagreed;
                ADD_FAILURE() << kinds[kind] << " " << path.svg() << " at " << x << "," << y << ": cairo "
                              << expected;
            }
        }
        // Guards against a path so full of edges that too few pixels are left to prove anything.
        EXPECT_GT(compared, 500) << path.svg();
        EXPECT_EQ(disagreed, 0);
        totalHits += hits;
        totalCompared += compared;
    }
    // Both answers occur often.
    EXPECT_GT(totalHits, totalCompared / 10);
    EXPECT_LT(totalHits, totalCompared * 9 / 10);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace kel::svg::svg_hit_test
