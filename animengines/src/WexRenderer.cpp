#include "WexRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel::anim {
namespace {

enum CommandTag : std::uint8_t {
    kPlaceObject = 0,
    kFillOutside = 19,
    kInvertFrame = 20,
};

constexpr std::uint32_t kRecordHead = 5;  // tag, 16-bit length, background colour, command count

struct FrameRun {
    WexFrameTarget target;
    const std::uint8_t* record = nullptr;
    std::uint32_t end = 0;       // end of the payload in the record
    std::uint32_t position = 0;  // next command
    std::uint32_t count = 0;
    std::uint32_t index = 0;
};

FrameRun g_frame;

std::uint32_t frameBytes(const WexFrameTarget& t) {
    return wexRowBytes(t.width, t.depth) * t.height;
}

// The byte that holds `colour` in every pixel at the frame's depth.
std::uint8_t replicate(unsigned colour, std::uint32_t depth) {
    switch (depth) {
        case 1:
            return colour != 0 ? 0xff : 0x00;
        case 2:
            return colour == 0 ? 0x00 : colour == 1 ? 0x55 : colour == 2 ? 0xaa : 0xff;
        case 4:
            return static_cast<std::uint8_t>((colour & 15u) * 17);
        default:
            return static_cast<std::uint8_t>(colour);
    }
}

void setPixel(const WexFrameTarget& t, std::uint32_t x, std::uint32_t y, std::uint8_t fill) {
    const std::uint32_t bit = x * t.depth;
    std::uint8_t& byte = t.frame[std::uint64_t{y} * wexRowBytes(t.width, t.depth) + bit / 8];
    const auto mask = static_cast<std::uint8_t>(((1u << t.depth) - 1) << (8 - t.depth - bit % 8));
    byte = static_cast<std::uint8_t>((byte & ~mask) | (fill & mask));
}

// Every frame pixel outside the rectangle takes the colour; a rectangle without inside changes nothing.
void fillOutside(const WexFrameTarget& t, const std::uint8_t* args) {
    if (t.width == 0 || t.height == 0) return;
    const std::uint32_t x0 = std::min<std::uint32_t>(args[0], t.width - 1);
    const std::uint32_t y0 = std::min<std::uint32_t>(args[1], t.height - 1);
    const std::uint32_t x1 = std::min<std::uint32_t>(args[2], t.width - 1);
    const std::uint32_t y1 = std::min<std::uint32_t>(args[3], t.height - 1);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint8_t fill = replicate(args[4], t.depth);
    for (std::uint32_t y = 0; y < t.height; ++y) {
        const bool rowInside = y >= y0 && y <= y1;
        for (std::uint32_t x = 0; x < t.width; ++x) {
            if (rowInside && x >= x0 && x <= x1) continue;
            setPixel(t, x, y, fill);
        }
    }
}

void invertFrame(const WexFrameTarget& t) {
    const std::uint32_t bytes = frameBytes(t);
    for (std::uint32_t i = 0; i < bytes; ++i) t.frame[i] = static_cast<std::uint8_t>(~t.frame[i]);
}

// --- place object -------------------------------------------------------------------------------

struct Placement {
    std::uint8_t id = 0;
    std::int32_t x = 0, y = 0;
    bool mirrorH = false, mirrorV = false;
    unsigned transparency = 0;
    unsigned scaleModeH = 0, scaleModeV = 0;
    std::int64_t factorH = 256, factorV = 256;
    bool rotated = false;
    unsigned angle = 0;
    bool clipped = false;
    std::int32_t clip[4] = {0, 0, 0, 0};
};

struct Rect {
    std::int32_t x0, y0, x1, y1;  // inclusive
    bool empty() const { return x1 < x0 || y1 < y0; }
};

// The inverse mapping of one placement: frame point to object pixel.
struct Mapping {
    std::int64_t ox = 0, oy = 0;
    std::int64_t sx = 256, sy = 256;  // 8.8 source pixels per destination pixel
    std::int64_t c = 16384, s = 0;
    bool rotated = false;
    bool mirrorH = false, mirrorV = false;
    std::int32_t w = 0, h = 0;

    // False when the point falls outside the object.
    bool map(std::int64_t X, std::int64_t Y, std::int32_t& u, std::int32_t& v) const {
        std::int64_t uu, vv;
        const std::int64_t dx = X - ox, dy = Y - oy;
        if (rotated) {
            uu = (sx * (c * dx + s * dy + 8192)) >> 22;
            vv = (sy * (c * dy - s * dx + 8192)) >> 22;
        } else {
            uu = (sx * dx) >> 8;
            vv = (sy * dy) >> 8;
        }
        if (uu < 0 || uu >= w || vv < 0 || vv >= h) return false;
        u = static_cast<std::int32_t>(mirrorH ? w - 1 - uu : uu);
        v = static_cast<std::int32_t>(mirrorV ? h - 1 - vv : vv);
        return true;
    }
};

struct Tables {
    std::int16_t sine[256];
    std::int16_t cosine[256];
};

const Tables& trig() {
    static const Tables tables = [] {
        Tables t{};
        for (int i = 0; i < 256; ++i) {
            const double angle = 2.0 * 3.14159265358979323846 * i / 256.0;
            t.sine[i] = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(angle)));
            t.cosine[i] = static_cast<std::int16_t>(std::lround(16384.0 * std::cos(angle)));
        }
        return t;
    }();
    return tables;
}

// Division and shifts that round toward zero, for negative values as well.
std::int64_t shiftTowardZero(std::int64_t value, unsigned bits) {
    return value < 0 ? -((-value) >> bits) : value >> bits;
}

std::int64_t scaleLength(std::int64_t length, unsigned mode, std::int64_t factor) {
    if (mode == 1) return shiftTowardZero(length * factor, 8);
    if (mode == 2) return length * 256 / factor;
    return length;
}

std::int64_t scaleStep(unsigned mode, std::int64_t factor) {
    if (mode == 1) return 65536 / factor;
    if (mode == 2) return factor;
    return 256;
}

std::int64_t floorShift14(std::int64_t value) {
    return value >> 14;  // arithmetic: rounds toward minus infinity
}

// The box of the placement (unclipped) and the mapping's origin.
Rect placeBounds(const Placement& p, const WexObjectEntry& object, Mapping& m) {
    const std::int64_t w = object.width, h = object.height;
    m.w = object.width;
    m.h = object.height;
    m.sx = scaleStep(p.scaleModeH, p.factorH);
    m.sy = scaleStep(p.scaleModeV, p.factorV);
    m.mirrorH = p.mirrorH;
    m.mirrorV = p.mirrorV;
    m.rotated = p.rotated;
    if (!p.rotated) {
        m.ox = p.x;
        m.oy = p.y;
        return Rect{p.x, p.y, static_cast<std::int32_t>(p.x + scaleLength(w - 1, p.scaleModeH, p.factorH)),
                    static_cast<std::int32_t>(p.y + scaleLength(h - 1, p.scaleModeV, p.factorV))};
    }
    const std::int64_t c = trig().cosine[p.angle], s = trig().sine[p.angle];
    m.c = c;
    m.s = s;
    const std::int64_t ax = scaleLength((w - 1) * c, p.scaleModeH, p.factorH);
    const std::int64_t ay = scaleLength((w - 1) * s, p.scaleModeH, p.factorH);
    const std::int64_t bx = scaleLength(-(h - 1) * s, p.scaleModeV, p.factorV);
    const std::int64_t by = scaleLength((h - 1) * c, p.scaleModeV, p.factorV);
    const std::int64_t xs[4] = {0, ax, bx, ax + bx}, ys[4] = {0, ay, by, ay + by};
    std::int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const std::int64_t cx = floorShift14(xs[i] + 8192), cy = floorShift14(ys[i] + 8192);
        minX = std::min(minX, cx);
        maxX = std::max(maxX, cx);
        minY = std::min(minY, cy);
        maxY = std::max(maxY, cy);
    }
    m.ox = p.x - minX;
    m.oy = p.y - minY;
    return Rect{p.x, p.y, static_cast<std::int32_t>(p.x + maxX - minX),
                static_cast<std::int32_t>(p.y + maxY - minY)};
}

unsigned pixelAt(const std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t depth, std::int32_t x,
                 std::int32_t y) {
    const std::uint32_t bit = static_cast<std::uint32_t>(x) * depth;
    const std::uint8_t byte = plane[std::uint64_t{static_cast<std::uint32_t>(y)} * rowBytes + bit / 8];
    return (byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

void putPixel(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t depth, std::int32_t x,
              std::int32_t y, unsigned value) {
    const std::uint32_t bit = static_cast<std::uint32_t>(x) * depth;
    std::uint8_t& byte = plane[std::uint64_t{static_cast<std::uint32_t>(y)} * rowBytes + bit / 8];
    const unsigned shift = 8 - depth - bit % 8;
    const unsigned mask = ((1u << depth) - 1) << shift;
    byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

struct Scene {
    const WexFrameTarget& t;
    const WexObjectEntry& object;
    const Placement& p;
    const Mapping& m;
    Rect box;   // unclipped
    Rect draw;  // drawing rectangle
    std::uint32_t rowBytes;
    std::uint32_t objectRowBytes;

    unsigned source(std::int32_t u, std::int32_t v) const {
        return pixelAt(object.image, objectRowBytes, t.depth, u, v);
    }
};

enum class Blend { Opaque, Keyed };

void blit(const Scene& sc, std::uint8_t* plane, Blend blend) {
    for (std::int32_t Y = sc.draw.y0; Y <= sc.draw.y1; ++Y) {
        for (std::int32_t X = sc.draw.x0; X <= sc.draw.x1; ++X) {
            std::int32_t u, v;
            if (!sc.m.map(X, Y, u, v)) continue;
            const unsigned value = sc.source(u, v);
            if (blend == Blend::Keyed && value == sc.object.keyColour) continue;
            putPixel(plane, sc.rowBytes, sc.t.depth, X, Y, value);
        }
    }
}

std::uint32_t planeBytes(const WexFrameTarget& t) {
    return wexRowBytes(t.width, t.depth) * t.height;
}

bool inRect(const Rect& r, std::int32_t x, std::int32_t y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

// 1: the frame point maps to an object pixel enclosed by set pixels in its row and column; 0: it
// maps into the object but is not enclosed; -1: it maps outside the object.
int insideTest(const Scene& sc, std::int64_t X, std::int64_t Y) {
    std::int32_t u, v;
    if (!sc.m.map(X, Y, u, v)) return -1;
    bool right = false, left = false, below = false, above = false;
    for (std::int32_t i = u; i < sc.object.width && !right; ++i) right = sc.source(i, v) != 0;
    for (std::int32_t i = u; i >= 0 && !left; --i) left = sc.source(i, v) != 0;
    for (std::int32_t j = v; j < sc.object.height && !below; ++j) below = sc.source(u, j) != 0;
    for (std::int32_t j = v; j >= 0 && !above; --j) above = sc.source(u, j) != 0;
    return right && left && below && above ? 1 : 0;
}

struct MaskSpan {
    std::int32_t from, to;
    bool present;
};

// The interior mask's spans per row and column of the drawing rectangle (within the frame).
struct MaskSpans {
    MaskSpan rows[kWexMaxFrameSide];
    MaskSpan columns[kWexMaxFrameSide];
};

MaskSpans g_spans;

// Builds the interior mask of the object drawn into A (transparency mode 1) into B.
void outlineMask(const Scene& sc, std::uint8_t* a, std::uint8_t* b) {
    const WexFrameTarget& t = sc.t;
    const Rect& d = sc.draw;
    const unsigned full = (1u << t.depth) - 1;
    auto seed = [&](std::int32_t x, std::int32_t y) {
        if (inRect(d, x, y) && insideTest(sc, x, y) == 1) putPixel(b, sc.rowBytes, t.depth, x, y, full);
    };
    const bool clip = sc.p.clipped;
    const std::int32_t edgeLeft = clip ? sc.p.clip[0] : 0, edgeTop = clip ? sc.p.clip[1] : 0;
    const std::int32_t edgeRight = clip ? sc.p.clip[2] : static_cast<std::int32_t>(t.width) - 1;
    const std::int32_t edgeBottom = clip ? sc.p.clip[3] : static_cast<std::int32_t>(t.height) - 1;
    if (clip || sc.box.x0 < 0) {
        for (std::int32_t y = d.y0; y <= d.y1; ++y) seed(edgeLeft, y);
    }
    if (clip || sc.box.x1 > static_cast<std::int32_t>(t.width) - 1) {
        for (std::int32_t y = d.y0; y <= d.y1; ++y) seed(edgeRight, y);
    }
    if (clip || sc.box.y0 < 0) {
        for (std::int32_t x = d.x0; x <= d.x1; ++x) seed(x, edgeTop);
    }
    if (clip || sc.box.y1 > static_cast<std::int32_t>(t.height) - 1) {
        for (std::int32_t x = d.x0; x <= d.x1; ++x) seed(x, edgeBottom);
    }
    auto isSeed = [&](std::int32_t x, std::int32_t y) { return pixelAt(b, sc.rowBytes, t.depth, x, y) != 0; };
    auto drawn = [&](std::int32_t x, std::int32_t y) { return pixelAt(a, sc.rowBytes, t.depth, x, y) != 0; };

    // Rows.
    MaskSpans& spans = g_spans;
    std::size_t rowCount = 0, columnCount = 0;
    bool havePrevious = false;
    std::int32_t previousLeft = 0, previousRight = 0;
    for (std::int32_t y = d.y0; y <= d.y1; ++y) {
        std::int32_t left = -1, right = -1;
        for (std::int32_t x = d.x0; x <= d.x1; ++x) {
            if (drawn(x, y)) {
                if (left < 0) left = x;
                right = x;
            }
        }
        const bool seedLeft = isSeed(d.x0, y), seedRight = isSeed(d.x1, y);
        if (seedLeft) left = d.x0;
        if (seedRight) right = d.x1;
        if (left < 0 && !seedRight) {
            spans.rows[rowCount++] = {0, 0, false};
            continue;
        }
        if (left < 0) left = right;
        if (right < 0) right = left;
        if (havePrevious) {
            if (left - previousLeft > 5 &&
                (insideTest(sc, left - 3, y) == 1 || insideTest(sc, previousLeft + 5, y) == 1)) {
                left = previousLeft;
            }
            if (previousRight - right > 5 &&
                (insideTest(sc, right + 3, y) == 1 || insideTest(sc, previousRight - 5, y) == 1)) {
                right = previousRight;
            }
        }
        spans.rows[rowCount++] = {left, right, true};
        havePrevious = true;
        previousLeft = left;
        previousRight = right;
    }
    // Columns.
    havePrevious = false;
    std::int32_t previousTop = 0, previousBottom = 0;
    for (std::int32_t x = d.x0; x <= d.x1; ++x) {
        std::int32_t top = -1, bottom = -1;
        for (std::int32_t y = d.y0; y <= d.y1; ++y) {
            if (drawn(x, y)) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
        const bool seedTop = isSeed(x, d.y0), seedBottom = isSeed(x, d.y1);
        if (seedTop) top = d.y0;
        if (seedBottom) bottom = d.y1;
        if (top < 0 && !seedBottom) {
            spans.columns[columnCount++] = {0, 0, false};
            continue;
        }
        if (top < 0) top = bottom;
        if (bottom < 0) bottom = top;
        if (havePrevious) {
            if (top - previousTop > 5 &&
                (insideTest(sc, x, top - 3) == 1 || insideTest(sc, x, previousTop + 5) == 1)) {
                top = previousTop;
            }
            if (previousBottom - bottom > 5 &&
                (insideTest(sc, x, bottom + 3) == 1 || insideTest(sc, x, previousBottom - 5) == 1)) {
                bottom = previousBottom;
            }
        }
        spans.columns[columnCount++] = {top, bottom, true};
        havePrevious = true;
        previousTop = top;
        previousBottom = bottom;
    }
    // The mask: row spans, cut to the column spans.
    for (std::int32_t y = d.y0; y <= d.y1; ++y) {
        const MaskSpan& row = spans.rows[static_cast<std::size_t>(y - d.y0)];
        for (std::int32_t x = d.x0; x <= d.x1; ++x) {
            const MaskSpan& column = spans.columns[static_cast<std::size_t>(x - d.x0)];
            const bool set = row.present && x >= row.from && x <= row.to && column.present &&
                             y >= column.from && y <= column.to;
            putPixel(b, sc.rowBytes, t.depth, x, y, set ? full : 0);
        }
    }
}

void placeObject(const WexFrameTarget& t, const Placement& p) {
    const WexObjectEntry& object = t.objects[p.id];
    const std::uint32_t objectRowBytes = wexRowBytes(object.width, t.depth);
    // A slot never loaded, or loaded at another depth, draws nothing.
    if (!object.loaded || object.image == nullptr || object.width == 0 || object.height == 0 ||
        std::uint64_t{objectRowBytes} * object.height != object.imageSize) {
        return;
    }
    Mapping m;
    const Rect box = placeBounds(p, object, m);
    Rect draw{std::max(box.x0, 0), std::max(box.y0, 0),
              std::min(box.x1, static_cast<std::int32_t>(t.width) - 1),
              std::min(box.y1, static_cast<std::int32_t>(t.height) - 1)};
    if (p.clipped) {
        draw = Rect{std::max(draw.x0, p.clip[0]), std::max(draw.y0, p.clip[1]), std::min(draw.x1, p.clip[2]),
                    std::min(draw.y1, p.clip[3])};
    }
    if (draw.empty()) return;
    const Scene sc{t, object, p, m, box, draw, wexRowBytes(t.width, t.depth), objectRowBytes};
    const unsigned mode = p.transparency;
    if (t.depth == 8) {
        blit(sc, t.frame, mode == 0 ? Blend::Opaque : Blend::Keyed);
        return;
    }
    if (t.depth == 4) {
        if (!p.clipped) {
            blit(sc, t.frame, mode == 0 ? Blend::Opaque : Blend::Keyed);
            return;
        }
        if (t.planeA == nullptr) return;
        // Through plane A: every pixel of the drawing rectangle is copied, 15 where the object does not
        // reach, except pixels of the key colour when the mode is transparent.
        std::memset(t.planeA, 0xff, planeBytes(t));
        blit(sc, t.planeA, Blend::Opaque);
        for (std::int32_t y = draw.y0; y <= draw.y1; ++y) {
            for (std::int32_t x = draw.x0; x <= draw.x1; ++x) {
                const unsigned value = pixelAt(t.planeA, sc.rowBytes, 4, x, y);
                if (mode != 0 && value == object.keyColour) continue;
                putPixel(t.frame, sc.rowBytes, 4, x, y, value);
            }
        }
        return;
    }
    // 1 and 2 bits.
    if (t.planeA == nullptr || t.planeB == nullptr) return;
    const bool outline = mode == 1 || mode == 3;
    if (!outline && !p.clipped) {
        blit(sc, t.frame, Blend::Opaque);
        return;
    }
    const std::uint32_t bytes = planeBytes(t);
    std::memset(t.planeA, 0, bytes);
    std::memset(t.planeB, 0, bytes);
    blit(sc, t.planeA, Blend::Opaque);
    if (!outline) {
        // Opaque within the drawing rectangle: object pixels, 0 where the object does not reach.
        for (std::int32_t y = draw.y0; y <= draw.y1; ++y) {
            for (std::int32_t x = draw.x0; x <= draw.x1; ++x) {
                putPixel(t.frame, sc.rowBytes, t.depth, x, y, pixelAt(t.planeA, sc.rowBytes, t.depth, x, y));
            }
        }
        return;
    }
    if (mode == 3) {
        for (std::uint32_t i = 0; i < bytes; ++i)
            t.frame[i] = static_cast<std::uint8_t>(t.frame[i] | t.planeA[i]);
        return;
    }
    outlineMask(sc, t.planeA, t.planeB);
    // Word by word from the planes' start: words with mask bits take the object inside the mask.
    for (std::uint32_t i = 0; i < bytes; i += 4) {
        const std::uint32_t n = std::min<std::uint32_t>(4, bytes - i);
        bool any = false;
        for (std::uint32_t k = 0; k < n; ++k) any = any || t.planeB[i + k] != 0;
        if (!any) continue;
        for (std::uint32_t k = 0; k < n; ++k) {
            t.frame[i + k] = static_cast<std::uint8_t>(t.planeA[i + k] | (t.frame[i + k] & ~t.planeB[i + k]));
        }
    }
}

// Reads a place-object command; false when its bytes are short.
bool readPlacement(const std::uint8_t* args, std::uint32_t length, Placement& p) {
    if (length < 5) return false;
    p.id = args[0];
    const std::uint8_t flags = args[1], mode = args[2];
    p.x = (flags & 0x80) != 0 ? -static_cast<std::int32_t>(args[3]) : args[3];
    p.y = (flags & 0x40) != 0 ? -static_cast<std::int32_t>(args[4]) : args[4];
    p.mirrorH = (flags & 0x20) != 0;
    p.mirrorV = (flags & 0x10) != 0;
    p.clipped = (flags & 0x02) != 0;
    p.rotated = (flags & 0x01) != 0;
    p.scaleModeH = mode >> 6;
    p.scaleModeV = (mode >> 4) & 3u;
    p.transparency = mode & 15u;
    std::uint32_t at = 5;
    auto next = [&](std::uint8_t& value) {
        if (at >= length) return false;
        value = args[at++];
        return true;
    };
    std::uint8_t value = 0;
    if (p.scaleModeH != 0) {
        if (!next(value)) return false;
        p.factorH = value == 0 ? 256 : value;
    }
    if (p.scaleModeV != 0) {
        if (!next(value)) return false;
        p.factorV = value == 0 ? 256 : value;
    }
    if (p.rotated) {
        if (!next(value)) return false;
        p.angle = value;
    }
    if (p.clipped) {
        for (std::int32_t& edge : p.clip) {
            if (!next(value)) return false;
            edge = value;
        }
    }
    return true;
}

}  // namespace

int wex_start_frame(const std::uint8_t* frameRecord, std::uint32_t recordSize, const WexFrameTarget& target) {
    FrameRun& f = g_frame;
    f = FrameRun{};
    if (frameRecord == nullptr || recordSize < kRecordHead || frameRecord[0] != 6) return -1;
    const std::uint32_t end = 3 + ((std::uint32_t{frameRecord[1]} << 8) | frameRecord[2]);
    if (end > recordSize) return -1;
    const std::uint32_t depth = target.depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return -1;
    if (target.frame == nullptr) return -1;
    f.target = target;
    f.record = frameRecord;
    f.end = end;
    f.position = kRecordHead;
    f.count = frameRecord[4];
    std::memset(target.frame, replicate(frameRecord[3], depth), frameBytes(target));
    return 0;
}

int wex_run_command() {
    FrameRun& f = g_frame;
    if (f.record == nullptr) return -1;
    if (f.index == f.count) return 0;
    // Every command, with its bytes, lies within the record.
    if (f.position + 2 > f.end) return -1;
    const std::uint8_t tag = f.record[f.position];
    const std::uint32_t length = f.record[f.position + 1];
    const std::uint8_t* args = f.record + f.position + 2;
    if (f.position + 2 + length > f.end) return -1;
    switch (tag) {
        case kFillOutside:
            if (length < 5) return -1;
            fillOutside(f.target, args);
            break;
        case kInvertFrame:
            invertFrame(f.target);
            break;
        case kPlaceObject: {
            if (length < 1 || args[0] > 127) return -1;
            Placement placement;
            if (!readPlacement(args, length, placement)) return -1;
            placeObject(f.target, placement);
            break;
        }
        default:
            break;
    }
    f.position += 2 + length;
    ++f.index;
    return static_cast<int>(std::max<std::uint32_t>(1, f.target.width * f.target.height));
}

}  // namespace kel::anim
