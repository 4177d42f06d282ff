/*
 * Paints the covered spans of a shape from a gradient ramp or a picture. svgPaintSweep gathers the
 * surface, coverage curve, opacity and paint record into one Sweep on its stack, picks the span
 * function for the paint kind and passes both to the rasteriser in a sink. Each span function
 * clips its run and turns coverage into alpha through Sweep::begin, then steps a position in paint
 * space from pixel to pixel and blends the colour found there. A fully opaque picture run is first
 * offered to the fast row routine, and the general loop runs when that declines.
 */
#include "SvgPaintSweep.h"

#include <cmath>

#include "SvgArena.h"
#include "SvgGradient.h"
#include "SvgImageRows.h"
#include "SvgPicture.h"
#include "SvgPixels.h"
#include "SvgRaster.h"
#include "SvgRenderer.h"
#include "SvgSurface.h"

namespace kel::svg {

namespace {

constexpr std::int64_t kRamp = kGradientRampSize;

// Divides a product of two 0..255 values by 255, rounding down, without a division: 32640 (255 *
// 128) gives 128 and 65025 gives exactly 255, so full weight stays full.
std::uint32_t sweepDiv255(std::uint32_t product) {
    return (product * 257 + 255) >> 16;
}

// State the span functions reach through the sink's user pointer. The pitch counts pixels, not
// bytes, since it is added to a 32-bit pixel pointer. At most one of gradient and image is set,
// matching the span function chosen.
struct Sweep {
    std::uint32_t* pixels;
    std::int64_t pitch;
    std::int32_t width;
    const std::uint8_t* curve;
    std::uint32_t opacity;
    const SvgPixelFormat* format;
    const SvgGradientPaint* gradient;
    const SvgImagePaint* image;
    SvgImageColumns* columns;  // the fast bilinear rows' table; null: none
    const SvgImageRows* imageRows;

    // Clips a span to the frame and gives its alpha; false when nothing of it is painted.
    bool begin(std::int32_t* x0, std::int32_t* x1, std::uint32_t coverage, std::uint32_t* alpha) const {
        if (*x0 < 0) *x0 = 0;
        // x1 is the last pixel of the run, not one past it, hence width - 1 here and x <= x1 in
        // the loops.
        if (*x1 >= width) *x1 = width - 1;
        if (*x0 > *x1) return false;
        *alpha = alphaOf(coverage);
        return *alpha != 0;
    }

    std::uint32_t alphaOf(std::uint32_t coverage) const {
        std::uint32_t alpha = curve[coverage];
        // Same rounding as sweepDiv255: a curve value of 200 under opacity 128 gives 25600 / 255,
        // so 100.
        if (opacity != 255) alpha = (alpha * opacity * 257 + 255) >> 16;
        return alpha;
    }

    void put(std::uint32_t* pixel, std::uint32_t colour, std::uint32_t weight) const {
        if (weight == 0) return;
        *pixel = weight >= 255 ? svgColourForFormat(format, colour)
                               : svgColourBlend(format, *pixel, colour, weight);
    }
};

// The ramp index of a parameter in 16.16 ramp steps under the spread method.
std::uint32_t rampIndex(std::int64_t position, std::uint8_t spread) {
    // The shift rounds down, so a position just before the start gives -1 rather than 0 and counts
    // as outside the ramp.
    std::int64_t k = position >> 16;
    switch (spread) {
        case kSpreadRepeat:
            // The mask wraps negative steps as well, -1 becoming kRamp - 1, which holds only while
            // kRamp is a power of two.
            return static_cast<std::uint32_t>(k & (kRamp - 1));
        case kSpreadReflect: {
            k &= 2 * kRamp - 1;
            // The second half of the double period runs backwards: kRamp maps to kRamp - 1 and 2 *
            // kRamp - 1 maps to 0.
            return static_cast<std::uint32_t>(k < kRamp ? k : 2 * kRamp - 1 - k);
        }
        default:
            // Before the start the first stop, past the end the last one.
            return k < 0        ? kGradientRampBefore
                   : k >= kRamp ? kGradientRampAfter
                                : static_cast<std::uint32_t>(k);
    }
}

std::int64_t toSteps(double t) {
    const double v = t * static_cast<double>(kRamp) * 65536.0;
    // Far outside the ramp every spread method has settled; keep the sums in range.
    constexpr double kLimit = 4.0e15;
    // Clamped before the cast, because converting a double outside the 64-bit range is undefined.
    return static_cast<std::int64_t>(v > kLimit ? kLimit : v < -kLimit ? -kLimit : v);
}

void linearSpan(void* user, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t coverage) {
    const auto* s = static_cast<const Sweep*>(user);
    std::uint32_t alpha = 0;
    if (!s->begin(&x0, &x1, coverage, &alpha)) return;
    const SvgGradientPaint* g = s->gradient;
    // The inverse matrix and the gradient's line equation fold into one function of x and y, so a
    // row needs a single addition per pixel; du is the change of t for one pixel to the right.
    const double du = g->lu * g->ia + g->lv * g->ib;
    const double dv = g->lu * g->ic + g->lv * g->id;
    const double t0 = g->lu * g->ie + g->lv * g->if_ + g->l0;
    std::int64_t position = toSteps(du * (x0 + 0.5) + dv * (y + 0.5) + t0);
    // Cut to 1/65536 of a ramp entry, so after 1000 pixels the position has drifted by less than
    // 1/65 of an entry.
    const std::int64_t step = toSteps(du);
    std::uint32_t* line = s->pixels + y * s->pitch;
    for (std::int32_t x = x0; x <= x1; ++x, position += step) {
        const std::uint32_t k = rampIndex(position, g->spread);
        const std::uint32_t weight = g->translucent ? sweepDiv255(alpha * g->rampOpacity[k]) : alpha;
        s->put(&line[x], g->ramp[k], weight);
    }
}

void radialSpan(void* user, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t coverage) {
    const auto* s = static_cast<const Sweep*>(user);
    std::uint32_t alpha = 0;
    if (!s->begin(&x0, &x1, coverage, &alpha)) return;
    const SvgGradientPaint* g = s->gradient;
    // With d = P - F and the centre c relative to F, t solves |d - t c| = t r: the largest root of
    // a t^2 - 2 b t + q = 0, a = c.c - r^2 (negative: the focus lies inside the circle).
    const double a = g->cx * g->cx + g->cy * g->cy - g->r * g->r;
    const double py = y + 0.5;
    // The pixel centre taken into gradient space, relative to the focus; each pixel to the right
    // adds the matrix's x column.
    double u = g->ia * (x0 + 0.5) + g->ic * py + g->ie - g->fx;
    double v = g->ib * (x0 + 0.5) + g->id * py + g->if_ - g->fy;
    std::uint32_t* line = s->pixels + y * s->pitch;
    for (std::int32_t x = x0; x <= x1; ++x, u += g->ia, v += g->ib) {
        // A circle without radius, or a focus on or outside it, keeps t = 1, which is the end of
        // the ramp.
        double t = 1.0;
        if (g->r > 0 && a < 0) {
            const double b = u * g->cx + v * g->cy;
            const double q = u * u + v * v;
            const double disc = b * b - a * q;
            // As a is negative, subtracting the root gives the larger t. With the focus at the
            // centre, r = 10 and a pixel 5 away: a = -100, b = 0, q = 25, disc = 2500, so t = -50
            // / -100 = 0.5.
            t = (b - std::sqrt(disc > 0 ? disc : 0)) / a;
        }
        const std::uint32_t k = rampIndex(toSteps(t), g->spread);
        const std::uint32_t weight = g->translucent ? sweepDiv255(alpha * g->rampOpacity[k]) : alpha;
        s->put(&line[x], g->ramp[k], weight);
    }
}

// Each byte a + (b - a) f / 256, rounded down; two bytes at a time.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
    // The weights sum to 256, so a byte's product stays at or below 65280 and cannot carry into
    // its neighbour. Bytes 100 and 200 with f = 64 give (19200 + 12800) / 256 = 125.
    const std::uint32_t g = 256 - f;
    const std::uint32_t redBlue = (((a & 0xFF00FF) * g + (b & 0xFF00FF) * f) >> 8) & 0xFF00FF;
    const std::uint32_t alphaGreen = (((a >> 8) & 0xFF00FF) * g + ((b >> 8) & 0xFF00FF) * f) & 0xFF00FF00;
    return redBlue | alphaGreen;
}

void imageSpan(void* user, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t coverage) {
    const auto* s = static_cast<const Sweep*>(user);
    std::uint32_t alpha = 0;
    if (!s->begin(&x0, &x1, coverage, &alpha)) return;
    const SvgImagePaint* p = s->image;
    const SvgSurface* picture = p->picture;
    const std::int64_t lastX = picture->width - 1, lastY = picture->height - 1;
    auto fixed = [](double v) {
        constexpr double kLimit = 1.0e12;
        return static_cast<std::int64_t>(std::floor((v > kLimit    ? kLimit
                                                     : v < -kLimit ? -kLimit
                                                                   : v) *
                                                    65536.0));
    };
    std::int64_t u = fixed(p->ua * x0 + p->uc * y + p->ue);
    std::int64_t v = fixed(p->ub * x0 + p->ud * y + p->uf);
    const std::int64_t du = fixed(p->ua), dv = fixed(p->ub);
    // The fast rows get no alpha, so they are asked only when nothing needs blending by coverage
    // or opacity; false sends the run to the loop below.
    if (alpha == 255 && s->imageRows->row(p, s->columns, s->pixels + y * s->pitch, x0, x1, u, v, du)) return;
    const std::uint32_t key = svgColourForFormat(s->format, p->keyColour);
    std::uint32_t* line = s->pixels + y * s->pitch;
    for (std::int32_t x = x0; x <= x1; ++x, u += du, v += dv) {
        std::uint32_t colour;
        if (p->sampling == kSampleNearest) {
            std::int64_t i = (u + 32768) >> 16, j = (v + 32768) >> 16;
            i = i < 0 ? 0 : i > lastX ? lastX : i;
            j = j < 0 ? 0 : j > lastY ? lastY : j;
            colour = picture->pixels[j * picture->pixelsPerStride + i];
        } else {
            std::int64_t i = u >> 16, j = v >> 16;
            auto fx = static_cast<std::uint32_t>((u >> 8) & 255),
                 fy = static_cast<std::uint32_t>((v >> 8) & 255);
            if (i < 0) i = 0, fx = 0;
            if (j < 0) j = 0, fy = 0;
            // On the last column or row the fraction is dropped, so the neighbour beyond the
            // picture is never read. In a picture 4 wide, u = 3.5 becomes column 3 with fx = 0.
            if (i >= lastX) i = lastX, fx = 0;
            if (j >= lastY) j = lastY, fy = 0;
            const std::uint32_t* row = picture->pixels + j * picture->pixelsPerStride;
            const std::uint32_t* below = fy != 0 ? row + picture->pixelsPerStride : row;
            const std::int64_t right = fx != 0 ? i + 1 : i;
            colour = mix(mix(row[i], below[i], fy), mix(row[right], below[right], fy), fx);
        }
        std::uint32_t weight = alpha;
        if (p->hasAlpha) weight = sweepDiv255(weight * (colour >> 24));
        // The picture's alpha has already gone into the weight, so the colour itself is made
        // opaque to keep it from counting twice.
        colour |= 0xFF000000u;
        if (weight == 0) continue;
        if (p->colourKey) {
            const std::uint32_t result = weight >= 255 ? svgColourForFormat(s->format, colour)
                                                       : svgColourBlend(s->format, line[x], colour, weight);
            // Compared after conversion and blending, in the surface's format: a result equal to
            // the key is not written and the old pixel stays.
            if (result != key) line[x] = result;
            continue;
        }
        s->put(&line[x], colour, weight);
    }
}

}  // namespace

void svgPaintSweep(SvgRasterizer* raster, std::uint8_t paintKind) {
    SvgRenderer* renderer = raster->renderer;
    SvgSurface* surface = renderer->surface;
    Sweep sweep{surface->pixels,
                surface->pixelsPerStride,
                surface->width,
                raster->curve,
                renderer->paintOpacity,
                &surface->format,
                nullptr,
                nullptr,
                nullptr,
                renderer->imageRows != nullptr ? renderer->imageRows : &svgImageRows()};
    SvgImageColumns columns{};
    SvgCoverageSink sink{nullptr, &sweep};
    if (paintKind == kPaintLinear || paintKind == kPaintRadial) {
        sweep.gradient = static_cast<const SvgGradientPaint*>(renderer->paintRecord);
        // The record must be of the kind asked for; otherwise no span function is set and the
        // rasteriser gets a null sink.
        if (sweep.gradient != nullptr && sweep.gradient->kind == paintKind)
            sink.span = paintKind == kPaintLinear ? linearSpan : radialSpan;
    } else if (paintKind == kPaintImage) {
        sweep.image = static_cast<const SvgImagePaint*>(renderer->paintRecord);
        if (sweep.image != nullptr && sweep.image->picture != nullptr) sink.span = imageSpan;
        // Room for the fast rows' column table; without it every row takes the general loop.
        const std::int64_t width = surface->width;
        const std::int64_t pictureWidth = sink.span != nullptr ? sweep.image->picture->width : 0;
        // One block holds four tables: left, right and weight with an entry per surface column,
        // between with one per picture column. A surface 800 wide and a picture 200 wide take 2600
        // words, 10400 bytes.
        auto* block =
            sink.span != nullptr && sweep.image->sampling == kSampleBilinear && width > 0
                ? static_cast<std::uint32_t*>(svgArenaAlloc(renderer->arena, (3 * width + pictureWidth) * 4))
                : nullptr;
        if (block != nullptr) {
            columns.left = reinterpret_cast<std::int32_t*>(block);
            columns.right = reinterpret_cast<std::int32_t*>(block + width);
            columns.weight = block + 2 * width;
            columns.between = block + 3 * width;
            columns.capacity = static_cast<std::int32_t>(width);
            columns.betweenCapacity = static_cast<std::int32_t>(pictureWidth);
            // An empty range, as the tables hold nothing yet.
            columns.from = 0;
            columns.to = -1;
            sweep.columns = &columns;
        }
    }
    svgRasterSweepInto(raster, sink.span != nullptr ? &sink : nullptr);
    // left is the start of the block, so this one call frees all four tables.
    if (sweep.columns != nullptr) svgArenaFree(renderer->arena, columns.left);
}

}  // namespace kel::svg
