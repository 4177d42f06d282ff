#pragma once
// The round slider's maths as plain functions: the dial's geometry, value to angle and point to
// value, keyboard stepping with wrap-around, and the shaded-ring rasteriser its painting uses.

#include <functional>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"

namespace kel::pixedit {

// Track-bar scroll codes sent to the parent.
inline constexpr int TB_LINEUP = 0;
inline constexpr int TB_LINEDOWN = 1;
inline constexpr int TB_PAGEUP = 2;
inline constexpr int TB_PAGEDOWN = 3;
inline constexpr int TB_THUMBPOSITION = 4;
inline constexpr int TB_THUMBTRACK = 5;
inline constexpr int TB_ENDTRACK = 8;

struct SliderRange {
    int minimum = 0;
    int maximum = 359;
    int zeroAngle = 0;      // degrees added to every value's angle (0: the minimum at the top)
    bool inverted = false;  // values grow counter-clockwise
    int count() const { return maximum - minimum + 1; }
};

struct DialGeometry {
    int centreX = 0;
    int centreY = 0;
    int ringRadius = 0;
    int side = 0;  // the dial's square at the client area's top-left corner
};

DialGeometry dialGeometry(int clientWidth, int clientHeight, int knobRadius);
// The value's angle in degrees, clockwise from the top.
int sliderAngle(int position, const SliderRange& range);
raster::Point knobCentre(const DialGeometry& dial, int angleDegrees);
// The value at the angle of a client point.
int sliderValueAt(raster::Point p, const DialGeometry& dial, const SliderRange& range);

enum class SliderKey { PageUp, PageDown, Up, Down, Left, Right };

struct SliderStep {
    bool moved = false;
    int position = 0;
    int code = 0;  // TB_* code of the move
};

// One key press from `position` with the line and page sizes.
SliderStep sliderKeyStep(SliderKey key, int position, const SliderRange& range, int lineSize, int pageSize);

using PlotFn = std::function<void(int x, int y, raster::ColorRef colour)>;

// A ring of the radius around the centre, shaded from c1 at its upper left to c2 at its lower
// right; every pixel plotted (some more than once).
void shadedRing(int centreX, int centreY, int radius, raster::ColorRef c1, raster::ColorRef c2,
                const PlotFn& plot);
// A dotted ring in one colour: the pixels of every second step.
void dottedRing(int centreX, int centreY, int radius, raster::ColorRef colour, const PlotFn& plot);

}  // namespace kel::pixedit
