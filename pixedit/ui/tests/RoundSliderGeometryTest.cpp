// The round slider's maths: angles both ways, keyboard stepping and the shaded ring.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "pixeditui/RoundSliderGeometry.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {
namespace {

// A client point at `degrees` clockwise from the top, `radius` from the dial's centre.
raster::Point at(const DialGeometry& d, double degrees, double radius) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {static_cast<int>(std::lround(d.centreX + radius * std::sin(a))),
            static_cast<int>(std::lround(d.centreY - radius * std::cos(a)))};
}

TEST(RoundSliderGeometry, DialIsTheSquareAtTheTopLeft) {
    const DialGeometry d = dialGeometry(120, 80, 7);
    EXPECT_EQ(d.side, 80);
    EXPECT_EQ(d.centreX, 40);
    EXPECT_EQ(d.centreY, 40);
    EXPECT_EQ(d.ringRadius, 32);
}

TEST(RoundSliderGeometry, PointToValue) {
    const DialGeometry d = dialGeometry(201, 201, 7);
    const SliderRange degrees{0, 359, 0, false};
    const SliderRange fives{0, 71, 0, false};
    struct Case {
        raster::Point p;
        const SliderRange* range;
        int value;
    } const cases[] = {
        {{100, 50}, &degrees, 0},                                     // straight above
        {{150, 100}, &degrees, 90},                                   // right
        {{100, 150}, &degrees, 180},                                  // below
        {{50, 100}, &degrees, 270},                                   // left
        {{100, 100}, &degrees, 180},                                  // the centre counts as below
        {{100, 100}, &fives, 36},       {at(d, 92, 90), &fives, 18},  // 92 degrees: 5 degrees a value
        {at(d, 359.5, 90), &fives, 71},
    };
    for (const Case& c : cases) EXPECT_EQ(sliderValueAt(c.p, d, *c.range), c.value) << c.p.x << ", " << c.p.y;

    // Counter-clockwise with a zero angle: the value grows to the left.
    const SliderRange ccw{0, 359, 0, true};
    EXPECT_EQ(sliderValueAt({50, 100}, d, ccw), 90);
    const SliderRange turned{0, 359, 90, false};
    EXPECT_EQ(sliderValueAt({150, 100}, d, turned), 0);
    EXPECT_EQ(sliderValueAt({100, 50}, d, turned), 270);
}

TEST(RoundSliderGeometry, ValueToAngleRoundTrips) {
    const DialGeometry d = dialGeometry(301, 301, 7);
    for (const SliderRange& r : {SliderRange{0, 359, 0, false}, SliderRange{0, 71, 0, true},
                                 SliderRange{0, 71, 45, false}, SliderRange{10, 45, 0, true}}) {
        for (int v = r.minimum; v <= r.maximum; ++v) {
            const int a = sliderAngle(v, r);
            // A point a little past the value's own angle, in the direction it grows.
            const double ahead = a + (r.inverted ? -0.4 : 0.4) * 360.0 / r.count();
            EXPECT_EQ(sliderValueAt(at(d, ahead, 140), d, r), v) << v << " at " << a;
        }
    }
    EXPECT_EQ(sliderAngle(18, {0, 71, 0, true}), 270);  // a quarter turn counter-clockwise: left
    const raster::Point knob = knobCentre(dialGeometry(41, 41, 7), 90);
    EXPECT_EQ(knob, (raster::Point{20 + 11, 20}));
}

TEST(RoundSliderGeometry, PagesWrapAround) {
    const SliderRange r{0, 359, 0, false};
    EXPECT_EQ(sliderKeyStep(SliderKey::PageDown, 355, r, 1, 10).position, 5);
    EXPECT_EQ(sliderKeyStep(SliderKey::PageDown, 355, r, 1, 10).code, TB_PAGEDOWN);
    EXPECT_EQ(sliderKeyStep(SliderKey::PageUp, 3, r, 1, 10).position, 353);
    EXPECT_EQ(sliderKeyStep(SliderKey::PageUp, 3, r, 1, 10).code, TB_PAGEUP);
    const SliderRange ccw{0, 359, 0, true};
    EXPECT_EQ(sliderKeyStep(SliderKey::PageUp, 355, ccw, 1, 10).position, 5);
    EXPECT_EQ(sliderKeyStep(SliderKey::PageUp, 355, ccw, 1, 10).code, TB_PAGEDOWN);
    EXPECT_EQ(sliderKeyStep(SliderKey::PageDown, 3, ccw, 1, 10).code, TB_PAGEUP);
}

// Counter-clockwise, as the insertion dialogs use it: each arrow walks the knob to the side it
// names and stops there, the knob never moving away from that side on the way.
TEST(RoundSliderGeometry, ArrowsMoveTheKnobTowardsTheirSide) {
    const SliderRange r{0, 71, 0, true};
    const DialGeometry d = dialGeometry(101, 101, 7);
    struct Side {
        SliderKey key;
        int end;  // the value at that side
        // The knob's distance from that side, which never grows.
        int (*distance)(raster::Point);
    } const sides[] = {
        {SliderKey::Up, 0, [](raster::Point p) { return p.y; }},
        {SliderKey::Down, 36, [](raster::Point p) { return 100 - p.y; }},
        {SliderKey::Left, 18, [](raster::Point p) { return p.x; }},
        {SliderKey::Right, 54, [](raster::Point p) { return 100 - p.x; }},
    };
    for (const Side& side : sides) {
        for (const int start : {0, 5, 17, 18, 19, 30, 36, 40, 53, 54, 55, 65, 71}) {
            int p = start;
            int distance = side.distance(knobCentre(d, sliderAngle(p, r)));
            for (int presses = 0; presses < 80; ++presses) {
                const SliderStep s = sliderKeyStep(side.key, p, r, 1, 10);
                if (!s.moved) break;
                EXPECT_TRUE(s.code == TB_LINEUP || s.code == TB_LINEDOWN);
                p = s.position;
                const int now = side.distance(knobCentre(d, sliderAngle(p, r)));
                EXPECT_LE(now, distance) << "key " << static_cast<int>(side.key) << " from " << start;
                distance = now;
            }
            EXPECT_EQ(p, side.end) << "key " << static_cast<int>(side.key) << " from " << start;
        }
    }
    // The codes: growing values step down the track bar, falling ones up.
    EXPECT_EQ(sliderKeyStep(SliderKey::Left, 5, r, 1, 10).code, TB_LINEDOWN);
    EXPECT_EQ(sliderKeyStep(SliderKey::Left, 30, r, 1, 10).code, TB_LINEUP);
    EXPECT_FALSE(sliderKeyStep(SliderKey::Left, 18, r, 1, 10).moved);
}

TEST(RoundSliderGeometry, ShadedRingIsAClosedCircleLitFromTheUpperLeft) {
    for (const int radius : {0, 1, 4, 7, 20, 33}) {
        std::map<std::pair<int, int>, raster::ColorRef> pixels;
        shadedRing(50, 50, radius, 0xFFFFFF, 0x000000, [&](int x, int y, raster::ColorRef c) {
            pixels[{x, y}] = c;
        });
        for (const auto& [p, c] : pixels) {
            const double r = std::hypot(p.first - 50, p.second - 50);
            EXPECT_LE(std::fabs(r - radius), 0.75) << radius;
            // Mirror images across both diagonals' axes exist (eight-way symmetry).
            EXPECT_TRUE(pixels.count({100 - p.first, p.second}));
            EXPECT_TRUE(pixels.count({p.second, p.first}));
        }
        // Closed: every pixel has a neighbour in the ring (eight-connected).
        if (radius >= 1) {
            for (const auto& [p, c] : pixels) {
                int neighbours = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if ((dx || dy) && pixels.count({p.first + dx, p.second + dy})) ++neighbours;
                EXPECT_GE(neighbours, 2) << radius << ": " << p.first << ", " << p.second;
            }
        }
    }
    std::map<std::pair<int, int>, raster::ColorRef> pixels;
    shadedRing(0, 0, 20, 0x0000FF, 0xFF0000, [&](int x, int y, raster::ColorRef c) { pixels[{x, y}] = c; });
    // Upper left c1 and lower right c2, short of the full value by the constants' rounding.
    EXPECT_EQ(pixels.at({-14, -14}), look::rgb(254, 0, 0));
    EXPECT_EQ(pixels.at({14, 14}), look::rgb(0, 0, 254));
    EXPECT_EQ(pixels.at({0, -20}), look::rgb(217, 0, 37));  // t = (1 + cos(pi/2 - 2.356)) / 2
}

TEST(RoundSliderGeometry, DottedRingPlotsEverySecondStep) {
    std::map<std::pair<int, int>, int> dots;
    dottedRing(0, 0, 10, 0, [&](int x, int y, raster::ColorRef) { ++dots[{x, y}]; });
    EXPECT_TRUE(dots.count({10, 0}));
    EXPECT_FALSE(dots.count({10, 1}));
    EXPECT_TRUE(dots.count({10, 2}));
}

}  // namespace
}  // namespace kel::pixedit
