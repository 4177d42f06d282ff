/*
 * Holds the arithmetic of a round slider: the dial's layout, the conversion between positions and
 * angles, keyboard steps and the pixels of its rings. Angles are in degrees, with 0 at the top and
 * growing clockwise, and an inverted range mirrors them. sliderAngle and knobCentre lead from a
 * position to a point, and sliderValueAt leads back from a point to a position. Nothing is stored
 * between calls, and the rings reach the caller pixel by pixel through a plot function.
 */
#include "pixeditui/RoundSliderGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "pixeditui/SystemLook.h"

namespace kel::pixedit {

namespace {

// The midpoint circle in eight-way symmetry; each(x, y, step) for every octant step.
template <typename Fn>
void walkCircle(int radius, Fn&& each) {
    int x = radius;
    int y = 0;
    // Throughout the loop d equals x * x + y * y - radius * radius - x, so its sign tells whether
    // the point half a pixel further in lies inside the circle. When the next y would make it
    // non-negative, x steps inwards. Radius 3 visits (3, 0), (3, 1) and (2, 2); a negative radius
    // visits nothing.
    int d = -radius;
    for (int step = 0; x >= y; ++step) {
        each(x, y, step);
        if (d + 2 * y + 1 < 0) {
            d += 2 * y + 1;
        } else {
            d += 2 * y + 3 - 2 * x;
            --x;
        }
        ++y;
    }
}

template <typename Fn>
void plotEight(int cx, int cy, int x, int y, Fn&& plot) {
    plot(cx + x, cy + y);
    plot(cx - x, cy + y);
    plot(cx + x, cy - y);
    plot(cx - x, cy - y);
    plot(cx + y, cy + x);
    plot(cx - y, cy + x);
    plot(cx + y, cy - x);
    plot(cx - y, cy - x);
}

raster::ColorRef shade(int dx, int dy, raster::ColorRef c1, raster::ColorRef c2) {
    const double phi = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    // As y grows downwards, theta is 0 towards the upper left. There t is 1 and the colour is c1;
    // it blends into c2 towards the lower right.
    double theta = -phi - 2.356;
    // 6.293 rather than 2 pi: the shading is drawn this way.
    if (theta < -3.1415)
        theta += 6.293;
    else if (theta > 3.1415)
        theta = 6.293 - theta;
    const double t = (1.0 + std::cos(theta)) / 2.0;
    const auto mix = [t](int a, int b) { return static_cast<int>(t * a + (1.0 - t) * b); };
    return look::rgb(mix(look::redOf(c1), look::redOf(c2)), mix(look::greenOf(c1), look::greenOf(c2)),
                     mix(look::blueOf(c1), look::blueOf(c2)));
}

// Wraps a position into [minimum, maximum] by whole turns.
int wrap(int p, const SliderRange& r) {
    // The count must be positive or the loops would never end; sliderKeyStep checks this before
    // calling.
    const int n = r.count();
    while (p > r.maximum) p -= n;
    while (p < r.minimum) p += n;
    return p;
}

}  // namespace

DialGeometry dialGeometry(int clientWidth, int clientHeight, int knobRadius) {
    DialGeometry g;
    g.side = std::max(0, std::min(clientWidth, clientHeight));
    g.centreX = g.side / 2;
    g.centreY = g.side / 2;
    // Leaves room for the knob inside the square: side 100 with knob radius 5 gives radius 44. A
    // tiny client area can make this negative, in which case the rings draw nothing.
    g.ringRadius = g.side / 2 - knobRadius - 1;
    return g;
}

int sliderAngle(int position, const SliderRange& range) {
    const int n = std::max(1, range.count());
    // The second modulo brings negative remainders back into 0 to 359. With minimum 0, count 100
    // and no zero angle, position 25 gives 90.
    int a = (((position - range.minimum) * 360 / n + range.zeroAngle + 360) % 360 + 360) % 360;
    // Mirroring turns 0 into 360, which is the same direction for knobCentre.
    if (range.inverted) a = 360 - a;
    return a;
}

raster::Point knobCentre(const DialGeometry& dial, int angleDegrees) {
    const double a = angleDegrees * std::numbers::pi * (1.0 / 180.0);
    const double r = dial.ringRadius - 1;
    return {static_cast<int>(dial.centreX + r * std::sin(a)),
            static_cast<int>(dial.centreY - r * std::cos(a))};
}

int sliderValueAt(raster::Point p, const DialGeometry& dial, const SliderRange& range) {
    int dx = p.x - dial.centreX;
    // Undoes the mirroring of sliderAngle, so the rest can treat both directions alike.
    if (range.inverted) dx = -dx;
    const int dy = p.y - dial.centreY;
    double angle = 0;
    if (dx != 0) {
        angle = 90.0 - std::atan(-static_cast<double>(dy) / dx) * 180.0 / std::numbers::pi;
        // atan covers only half a turn, so the left half needs another 180: dx = -10, dy = -10
        // gives 135 + 180 = 315.
        if (dx < 0) angle += 180.0;
    } else {
        angle = dy < 0 ? 0.0 : 180.0;
    }
    angle -= range.zeroAngle;
    while (angle < 0) angle += 360.0;
    while (angle >= 360.0) angle -= 360.0;
    // The angle is below 360 here, so the result stays below minimum plus count. For a count of
    // 100, 90 degrees gives 25 steps.
    return range.minimum + static_cast<int>(angle * range.count() / 360.0);
}

SliderStep sliderKeyStep(SliderKey key, int p, const SliderRange& r, int lineSize, int pageSize) {
    const int n = r.count();
    const int q = n / 4;
    const int half = 2 * q;
    const int m = r.maximum + 1;
    SliderStep step{false, p, 0};
    if (n <= 0) return step;

    switch (key) {
        case SliderKey::PageUp:
            step.moved = true;
            // Inversion swaps both the direction and the reported code. Page steps wrap around and
            // have no stopping point.
            if (r.inverted) {
                step.position = wrap(p + pageSize, r);
                step.code = TB_PAGEDOWN;
            } else {
                step.position = wrap(p - pageSize, r);
                step.code = TB_PAGEUP;
            }
            return step;
        case SliderKey::PageDown:
            step.moved = true;
            if (r.inverted) {
                step.position = wrap(p - pageSize, r);
                step.code = TB_PAGEUP;
            } else {
                step.position = wrap(p + pageSize, r);
                step.code = TB_PAGEDOWN;
            }
            return step;
        default:
            break;
    }

    // Arrow keys move towards a fixed target and stop there. With positions 0 to 99, Left at 90
    // counts up towards 125, passing from 99 to 0 and on to 25, while at 40 it counts down to 25.
    bool increasing = false;
    int target = 0;
    switch (key) {
        case SliderKey::Up:
            increasing = p > half;
            target = increasing ? m : 0;
            break;
        case SliderKey::Down:
            increasing = p < half;
            target = half;
            break;
        case SliderKey::Left:
            increasing = std::abs(p - half) > q;
            target = increasing && p > half ? q + n : q;
            break;
        case SliderKey::Right:
            increasing = std::abs(p - half) < q;
            target = !increasing && p < half ? 3 * q - n : 3 * q;
            break;
        default:
            break;
    }
    // Already at or past the target, so the step is returned with moved false and the position
    // unchanged.
    if (increasing ? p >= target : p <= target) return step;
    step.moved = true;
    if (increasing) {
        int next = p + lineSize;
        while (next >= m) next -= n;
        step.position = next;
        step.code = TB_LINEDOWN;
    } else {
        int next = ((p + m - lineSize) % m + m) % m;
        while (next < r.minimum) next += n;
        step.position = next;
        step.code = TB_LINEUP;
    }
    return step;
}

void shadedRing(int cx, int cy, int radius, raster::ColorRef c1, raster::ColorRef c2, const PlotFn& plot) {
    walkCircle(radius, [&](int x, int y, int) {
        plotEight(cx, cy, x, y, [&](int px, int py) { plot(px, py, shade(px - cx, py - cy, c1, c2)); });
    });
}

void dottedRing(int cx, int cy, int radius, raster::ColorRef colour, const PlotFn& plot) {
    walkCircle(radius, [&](int x, int y, int step) {
        // Skips every second step, so radius 3 plots (3, 0) and (2, 2) with their mirror images
        // but not (3, 1).
        if (step % 2 == 0) plotEight(cx, cy, x, y, [&](int px, int py) { plot(px, py, colour); });
    });
}

}  // namespace kel::pixedit
