/*
 * Draws one frame, command by command, into a packed buffer of 1, 2, 4 or 8 bits per pixel.
 * wex_start_frame checks the record, fills the background and sets a cursor; each wex_run_command
 * call then executes one command, until it returns 0. A placement becomes a box and an inverse
 * mapping, and a blitter walks the destination pixels and fetches a source pixel for each.
 * Outlined or clipped placements below 8 bits may pass through scratch planes A and B. Cursor,
 * span buffers and counters are globals used here without locking, so frames must not be drawn
 * concurrently.
 */
#include "WexRenderer.h"

#include "WexLock.h"
#include "animengines/WexRenderStats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kel::animengines {
namespace {

enum CommandTag : std::uint8_t {
    kPlaceObject = 0,
    kFillOutside = 19,
    kInvertFrame = 20,
};

constexpr std::uint32_t kRecordHead = 5;  // tag, 16-bit length, background colour, command count

// Between calls `position` stands on a command's tag byte. The record and the buffers named in the
// target are borrowed and must stay valid until the last command has run. A null `record` means
// that no frame is in progress.
struct FrameRun {
    WexFrameTarget target;
    const std::uint8_t* record = nullptr;
    std::uint32_t end = 0;       // end of the payload in the record
    std::uint32_t position = 0;  // next command
    std::uint32_t count = 0;
    std::uint32_t index = 0;
};

// There is one cursor for the process, so starting a frame abandons the one before it.
FrameRun g_frame;

std::uint32_t frameBytes(const WexFrameTarget& t) {
    return wexRowBytes(t.width, t.depth) * t.height;
}

// The byte that holds `colour` in every pixel at the frame's depth.
std::uint8_t replicate(unsigned colour, std::uint32_t depth) {
    // Out-of-range colours differ by depth: at 1 and 2 bits they become the highest colour, while
    // at 4 and 8 bits the upper bits are dropped.
    switch (depth) {
        case 1:
            return colour != 0 ? 0xff : 0x00;
        case 2:
            return colour == 0 ? 0x00 : colour == 1 ? 0x55 : colour == 2 ? 0xaa : 0xff;
        // Multiplying by 17 copies the nibble into both halves: 10 * 17 = 170 = 0xaa.
        case 4:
            return static_cast<std::uint8_t>((colour & 15u) * 17);
        default:
            return static_cast<std::uint8_t>(colour);
    }
}

// Takes a byte from replicate, not a pixel value, so masking alone picks the right bits. The
// leftmost pixel sits in the highest bits: at 2 bits, x = 5 gives bit 10, hence byte 1 and mask
// 0x30.
void setPixel(const WexFrameTarget& t, std::uint32_t x, std::uint32_t y, std::uint8_t fill) {
    const std::uint32_t bit = x * t.depth;
    std::uint8_t& byte = t.frame[std::uint64_t{y} * wexRowBytes(t.width, t.depth) + bit / 8];
    const auto mask = static_cast<std::uint8_t>(((1u << t.depth) - 1) << (8 - t.depth - bit % 8));
    byte = static_cast<std::uint8_t>((byte & ~mask) | (fill & mask));
}

// Every frame pixel outside the rectangle takes the colour; a rectangle without inside changes nothing.
void fillOutside(const WexFrameTarget& t, const std::uint8_t* args) {
    // Without this test the unsigned `width - 1` and `height - 1` would wrap around.
    if (t.width == 0 || t.height == 0) return;
    const std::uint32_t x0 = std::min<std::uint32_t>(args[0], t.width - 1);
    const std::uint32_t y0 = std::min<std::uint32_t>(args[1], t.height - 1);
    const std::uint32_t x1 = std::min<std::uint32_t>(args[2], t.width - 1);
    const std::uint32_t y1 = std::min<std::uint32_t>(args[3], t.height - 1);
    // A rectangle one pixel wide or high counts as having no inside. So does one beyond the frame:
    // at width 48, columns 60 to 70 both clamp to 47.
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

// Works on whole bytes, row padding included. At 4 bits colour v becomes 15 - v, and a second
// inversion restores the frame.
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
    // Mode 1 shrinks by factor / 256 and mode 2 enlarges by 256 / factor; the other values leave
    // the size alone.
    unsigned scaleModeH = 0, scaleModeV = 0;
    std::int64_t factorH = 256, factorV = 256;
    bool rotated = false;
    // Counted in 256ths of a full turn, so 64 is a quarter turn.
    unsigned angle = 0;
    bool clipped = false;
    // Left, top, right and bottom in frame coordinates, both ends included.
    std::int32_t clip[4] = {0, 0, 0, 0};
};

struct Rect {
    std::int32_t x0, y0, x1, y1;  // inclusive
    // Since the ends are inclusive, x0 == x1 is still one column and not empty.
    bool empty() const { return x1 < x0 || y1 < y0; }
};

// The inverse mapping of one placement: frame point to object pixel.
struct Mapping {
    // The frame point where object pixel (0, 0) lands before mirroring; for a rotated object it
    // need not be the box's corner.
    std::int64_t ox = 0, oy = 0;
    std::int64_t sx = 256, sy = 256;  // 8.8 source pixels per destination pixel
    // Cosine and sine with 14 fraction bits, so 16384 stands for 1.0.
    std::int64_t c = 16384, s = 0;
    bool rotated = false;
    bool mirrorH = false, mirrorV = false;
    std::int32_t w = 0, h = 0;

    // False when the point falls outside the object.
    bool map(std::int64_t X, std::int64_t Y, std::int32_t& u, std::int32_t& v) const {
        std::int64_t uu, vv;
        const std::int64_t dx = X - ox, dy = Y - oy;
        if (rotated) {
            // Eight fraction bits of scale and 14 of the cosine make 22. The 8192 adds half a
            // pixel before scaling. With no turn, sx = 256 and dx = 3, this is 256 * (49152 +
            // 8192) >> 22 = 3.
            uu = (sx * (c * dx + s * dy + 8192)) >> 22;
            vv = (sy * (c * dy - s * dx + 8192)) >> 22;
        } else {
            uu = (sx * dx) >> 8;
            vv = (sy * dy) >> 8;
        }
        // The shifts round downward, so a point just left of the object gives -1 and is refused
        // instead of landing in column 0. Testing before mirroring keeps the mirrored coordinates
        // in range too.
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

// Built on the first call and constant afterwards. Quarter turns come out exact: entry 64 has sine
// 16384 and cosine 0.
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
    // A plain right shift would round negative values downward: -5 >> 1 is -3, while this gives
    // -2. Box corners on either side of the origin therefore shrink alike.
    return value < 0 ? -((-value) >> bits) : value >> bits;
}

// Callers pass the distance between the first and last pixel, not the pixel count. For 16 pixels
// and factor 128, mode 1 gives 15 * 128 / 256 = 7, a box of 8 pixels, and mode 2 gives 30, a box
// of 31. The factor must not be zero.
std::int64_t scaleLength(std::int64_t length, unsigned mode, std::int64_t factor) {
    if (mode == 1) return shiftTowardZero(length * factor, 8);
    if (mode == 2) return length * 256 / factor;
    return length;
}

// The reciprocal of scaleLength, in 1/256 source pixels per frame pixel. Factor 128 gives 512 in
// mode 1, taking every second source pixel, and 128 in mode 2, taking each one twice. The two
// functions must agree on the modes, or box and contents drift apart.
std::int64_t scaleStep(unsigned mode, std::int64_t factor) {
    if (mode == 1) return 65536 / factor;
    if (mode == 2) return factor;
    return 256;
}

std::int64_t floorShift14(std::int64_t value) {
    return value >> 14;  // arithmetic: rounds toward minus infinity
}

// The box of the placement (unclipped) and the mapping's origin.
Rect wex_place_bounds(const Placement& p, const WexObjectEntry& object, Mapping& m) {
    // Besides returning the box, this fills in the whole mapping, which the blitters and
    // insideTest rely on afterwards.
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
    // The rotated width edge is (w - 1) * (c, s) and the height edge (h - 1) * (-s, c). Each is
    // scaled by its own axis factor after the turn, so scaling follows the object's axes and not
    // the frame's.
    const std::int64_t c = trig().cosine[p.angle], s = trig().sine[p.angle];
    m.c = c;
    m.s = s;
    const std::int64_t ax = scaleLength((w - 1) * c, p.scaleModeH, p.factorH);
    const std::int64_t ay = scaleLength((w - 1) * s, p.scaleModeH, p.factorH);
    const std::int64_t bx = scaleLength(-(h - 1) * s, p.scaleModeV, p.factorV);
    const std::int64_t by = scaleLength((h - 1) * c, p.scaleModeV, p.factorV);
    // The four corners relative to the first one: the origin, the ends of both edges and the
    // corner opposite.
    const std::int64_t xs[4] = {0, ax, bx, ax + bx}, ys[4] = {0, ay, by, ay + by};
    std::int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        // Adding half of 16384 before the shift rounds the corner to the nearest pixel.
        const std::int64_t cx = floorShift14(xs[i] + 8192), cy = floorShift14(ys[i] + 8192);
        minX = std::min(minX, cx);
        maxX = std::max(maxX, cx);
        minY = std::min(minY, cy);
        maxY = std::max(maxY, cy);
    }
    // Moves the origin so that the box's top left corner, not the object's, lands on the
    // placement's position. A 20 by 10 object turned by 64 has minX = -9 and maxY = 19: ox is p.x
    // + 9 and the box is 10 wide and 20 high.
    m.ox = p.x - minX;
    m.oy = p.y - minY;
    return Rect{p.x, p.y, static_cast<std::int32_t>(p.x + maxX - minX),
                static_cast<std::int32_t>(p.y + maxY - minY)};
}

// Coordinates are not checked here and must lie in the plane. At 4 bits, x = 3 is bit 12: byte 1,
// shift 0, the low nibble.
unsigned pixelAt(const std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t depth, std::int32_t x,
                 std::int32_t y) {
    const std::uint32_t bit = static_cast<std::uint32_t>(x) * depth;
    const std::uint8_t byte = plane[std::uint64_t{static_cast<std::uint32_t>(y)} * rowBytes + bit / 8];
    return (byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// Unlike setPixel this takes a single pixel value. Excess high bits are masked off, so neighbours
// in the byte keep their colours.
void putPixel(std::uint8_t* plane, std::uint32_t rowBytes, std::uint32_t depth, std::int32_t x,
              std::int32_t y, unsigned value) {
    const std::uint32_t bit = static_cast<std::uint32_t>(x) * depth;
    std::uint8_t& byte = plane[std::uint64_t{static_cast<std::uint32_t>(y)} * rowBytes + bit / 8];
    const unsigned shift = 8 - depth - bit % 8;
    const unsigned mask = ((1u << depth) - 1) << shift;
    byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

struct Scene {
    // These members are references, so a Scene must not outlive the placeObject call that builds
    // it.
    const WexFrameTarget& t;
    const WexObjectEntry& object;
    const Placement& p;
    const Mapping& m;
    Rect box;   // unclipped
    Rect draw;  // drawing rectangle
    std::uint32_t rowBytes;
    // Object rows are packed at the frame's depth; placeObject has checked the image size against
    // that before a Scene exists.
    std::uint32_t objectRowBytes;

    unsigned source(std::int32_t u, std::int32_t v) const {
        return pixelAt(object.image, objectRowBytes, t.depth, u, v);
    }
};

// Keyed leaves the frame untouched wherever the source pixel equals the object's key colour.
enum class Blend { Opaque, Keyed };

// Running totals that are not reset here. A blitter adds one per placement, while the packed span
// copies and the 8-bit row copy add one per row, so the entries are not comparable with each
// other.
std::uint64_t g_routineCounts[static_cast<unsigned>(WexRoutine::Count)];

void count(WexRoutine routine) {
    ++g_routineCounts[static_cast<unsigned>(routine)];
}

// Per depth, every byte with its pixels in reverse order.
struct MirrorTables {
    std::uint8_t bytes[3][256];  // 1, 2 and 4 bits
};

// Built once. The 2-bit entry for 0x1b, pixels 0 1 2 3, is 0xe4, pixels 3 2 1 0.
const MirrorTables& mirrorTables() {
    static const MirrorTables tables = [] {
        MirrorTables t{};
        const unsigned depths[3] = {1, 2, 4};
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned d = depths[k], pixels = 8 / d, mask = (1u << d) - 1;
            for (unsigned b = 0; b < 256; ++b) {
                unsigned out = 0;
                for (unsigned i = 0; i < pixels; ++i)
                    out |= ((b >> (i * d)) & mask) << ((pixels - 1 - i) * d);
                t.bytes[k][b] = static_cast<std::uint8_t>(out);
            }
        }
        return t;
    }();
    return tables;
}

template <unsigned Depth>
unsigned readPixel(const std::uint8_t* row, std::int64_t x) {
    // The depth is a template argument, so the choice and the shift constants are settled at
    // compile time. The column must not be negative, as the packed branch converts it to unsigned.
    if constexpr (Depth == 8) {
        return row[x];
    } else {
        const std::uint64_t bit = static_cast<std::uint64_t>(x) * Depth;
        return (row[bit >> 3] >> (8 - Depth - (bit & 7))) & ((1u << Depth) - 1);
    }
}

template <unsigned Depth>
void writePixel(std::uint8_t* row, std::int64_t x, unsigned value) {
    if constexpr (Depth == 8) {
        row[x] = static_cast<std::uint8_t>(value);
    } else {
        const std::uint64_t bit = static_cast<std::uint64_t>(x) * Depth;
        const unsigned shift = 8 - Depth - static_cast<unsigned>(bit & 7);
        const unsigned mask = ((1u << Depth) - 1) << shift;
        std::uint8_t& byte = row[bit >> 3];
        byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
    }
}

// Copies pixels [u, u + n) of a source row to [x, x + n) of a destination row: pixels up to the
// first destination byte boundary one by one, then whole destination bytes, each taken from one
// source byte or shifted across two. Returns the pixels copied (the rest, under a byte, is left).
template <unsigned Depth>
std::int64_t packedSpan(const std::uint8_t* src, std::int64_t u, std::uint8_t* dst, std::int64_t x,
                        std::int64_t n) {
    constexpr std::int64_t perByte = 8 / Depth;
    std::int64_t done = 0;
    // Only the destination is brought to a byte boundary; the source may then still start at any
    // bit, which decides between the two copies below.
    while ((x + done) % perByte != 0 && done < n) {
        writePixel<Depth>(dst, x + done, readPixel<Depth>(src, u + done));
        ++done;
    }
    const std::int64_t bytes = (n - done) / perByte;
    if (bytes == 0) return done;
    const std::int64_t sourceBit = (u + done) * Depth;
    std::uint8_t* out = dst + (x + done) / perByte;
    // With equal alignment the bytes can be copied as they are.
    if (sourceBit % 8 == 0) {
        std::memcpy(out, src + sourceBit / 8, static_cast<std::size_t>(bytes));
        count(WexRoutine::PackedAlignedCopy);
    } else {
        // Every destination byte needs bits of two source bytes, both inside the span.
        const std::uint8_t* in = src + sourceBit / 8;
        // At 1 bit with u = 3, x = 6 and n = 20, the loop above copies two pixels. That leaves two
        // whole bytes from source bit 5, each made of in[i] << 5 and in[i + 1] >> 3, and the
        // function returns 18.
        const unsigned shift = static_cast<unsigned>(sourceBit % 8);
        for (std::int64_t i = 0; i < bytes; ++i) {
            out[i] = static_cast<std::uint8_t>((in[i] << shift) | (in[i + 1] >> (8 - shift)));
        }
        count(WexRoutine::PackedShiftedCopy);
    }
    return done + bytes * perByte;
}

// The same for a horizontally mirrored span: destination pixel x + i takes source pixel last - i.
template <unsigned Depth>
std::int64_t mirroredSpan(const std::uint8_t* src, std::int64_t last, std::uint8_t* dst, std::int64_t x,
                          std::int64_t n) {
    constexpr std::int64_t perByte = 8 / Depth;
    // Bytes can be swapped whole only if the destination starts a byte and source pixel `last`
    // ends one. Otherwise 0 is returned and the caller draws the row pixel by pixel.
    if (x % perByte != 0 || (last + 1) % perByte != 0 || n < perByte) return 0;
    const std::uint8_t* table = mirrorTables().bytes[Depth == 1 ? 0 : Depth == 2 ? 1 : 2];
    const std::int64_t bytes = n / perByte;
    // For 1 bit and last = 15 the source starts at byte 1 and runs backward while the destination
    // runs forward; the table turns round the pixels within each byte.
    const std::int64_t srcByte = (last + 1) / perByte - 1, dstByte = x / perByte;
    for (std::int64_t i = 0; i < bytes; ++i) dst[dstByte + i] = table[src[srcByte - i]];
    return bytes * perByte;
}

// Unrotated placements, scaled or not: one source row per destination row, the column found by
// adding the scale step.
template <unsigned Depth, bool Keyed, bool MirrorH, bool MirrorV>
void blitStraight(const Scene& sc, std::uint8_t* plane) {
    const Rect& d = sc.draw;
    const Mapping& m = sc.m;
    const std::int64_t w = m.w, h = m.h;
    const unsigned key = sc.object.keyColour;
    // Only the horizontal step matters here: a vertically scaled object can still copy its rows,
    // because the source row is looked up anew for each frame row.
    const bool plain = m.sx == 256;
    count(plain ? (Depth == 8 ? WexRoutine::Plain8 : WexRoutine::PlainPacked) : WexRoutine::Scaled);
    for (std::int64_t Y = d.y0; Y <= d.y1; ++Y) {
        const std::int64_t vv = (m.sy * (Y - m.oy)) >> 8;
        if (vv < 0 || vv >= h) continue;
        const std::uint8_t* src = sc.object.image + (MirrorV ? h - 1 - vv : vv) * sc.objectRowBytes;
        std::uint8_t* dst = plane + Y * sc.rowBytes;
        std::int64_t X = d.x0;
        if (plain && !Keyed) {
            // Unscaled opaque rows: whole bytes where the pixels line up.
            const std::int64_t first = std::max<std::int64_t>(X, m.ox);
            // Both ends are inclusive, hence the + 1; the count stops at the object's last column
            // or the rectangle's, whichever comes first.
            const std::int64_t n = std::min<std::int64_t>(d.x1, m.ox + w - 1) - first + 1;
            if (first == X && n > 0) {
                std::int64_t done = 0;
                if constexpr (Depth == 8) {
                    if (!MirrorH) {
                        std::memcpy(dst + X, src + (X - m.ox), static_cast<std::size_t>(n));
                        done = n;
                        count(WexRoutine::Plain8Copy);
                    }
                } else if (!MirrorH) {
                    // May stop short of n by less than one byte's pixels; the loop below draws the
                    // rest.
                    done = packedSpan<Depth>(src, X - m.ox, dst, X, n);
                } else {
                    done = mirroredSpan<Depth>(src, w - 1 - (X - m.ox), dst, X, n);
                    if (done != 0) count(WexRoutine::PackedMirrorTable);
                }
                X += done;
            }
        }
        // Starts from the advanced X, so the loop carries on right behind the copied pixels. With
        // a step of 128 the accumulator goes 0, 128, 256 and the source column 0, 0, 1.
        std::int64_t acc = m.sx * (X - m.ox);
        for (; X <= d.x1; ++X, acc += m.sx) {
            const std::int64_t uu = acc >> 8;
            if (uu < 0) continue;
            if (uu >= w) break;  // the column only grows along the row
            const unsigned value = readPixel<Depth>(src, MirrorH ? w - 1 - uu : uu);
            // The destination pixel is left as it was, which makes the key colour transparent.
            if (Keyed && value == key) continue;
            writePixel<Depth>(dst, X, value);
        }
    }
}

// Rotated placements, scaled or not: both source coordinates advance by constant steps along a
// row, and a row ends at the first pixel outside the object after one inside it.
template <unsigned Depth, bool Keyed, bool MirrorH, bool MirrorV>
void blitRotated(const Scene& sc, std::uint8_t* plane) {
    const Rect& d = sc.draw;
    const Mapping& m = sc.m;
    const std::int64_t w = m.w, h = m.h;
    const unsigned key = sc.object.keyColour;
    count(m.sx == 256 && m.sy == 256 ? WexRoutine::Rotated : WexRoutine::RotatedScaled);
    // These are the changes of Mapping::map's two products when X grows by one. All terms are
    // integers, so adding steps gives the same result as computing each point afresh, without
    // drift.
    const std::int64_t stepU = m.sx * m.c, stepV = -m.sy * m.s;
    for (std::int64_t Y = d.y0; Y <= d.y1; ++Y) {
        const std::int64_t dx = d.x0 - m.ox, dy = Y - m.oy;
        std::int64_t accU = m.sx * (m.c * dx + m.s * dy + 8192);
        std::int64_t accV = m.sy * (m.c * dy - m.s * dx + 8192);
        std::uint8_t* dst = plane + Y * sc.rowBytes;
        // Only opaque 1-bit drawing qualifies; a keyed pixel would have to be left out of the
        // mask.
        if constexpr (Depth == 1 && !Keyed) {
            // A destination byte's pixels are gathered and written once.
            unsigned bits = 0, mask = 0;
            std::int64_t pending = -1;  // the byte the gathered pixels go to
            for (std::int64_t X = d.x0; X <= d.x1; ++X, accU += stepU, accV += stepV) {
                const std::int64_t uu = accU >> 22, vv = accV >> 22;
                if (uu < 0 || uu >= w || vv < 0 || vv >= h) {
                    // A row cuts the object in one unbroken stretch, so once it has been left
                    // nothing more can follow. `pending` keeps its value after a flush and so
                    // doubles as the sign that the object was entered.
                    if (pending >= 0) break;
                    continue;
                }
                const std::uint8_t* src = sc.object.image + (MirrorV ? h - 1 - vv : vv) * sc.objectRowBytes;
                const std::int64_t u = MirrorH ? w - 1 - uu : uu;
                const unsigned bit = 0x80u >> (X & 7);
                // Moves the source pixel to the top bit to test it, then sets the bit of the
                // destination column.
                bits |= ((src[u >> 3] << (u & 7)) & 0x80u) != 0 ? bit : 0u;
                mask |= bit;
                pending = X >> 3;
                // The last pixel of a byte triggers the write, and clearing both values starts the
                // next byte empty.
                if ((X & 7) == 7) {
                    dst[pending] = static_cast<std::uint8_t>((dst[pending] & ~mask) | bits);
                    bits = mask = 0;
                }
            }
            // Writes a byte that the row's end or the object's edge left incomplete; bits outside
            // the mask keep the frame's pixels.
            if (mask != 0) dst[pending] = static_cast<std::uint8_t>((dst[pending] & ~mask) | bits);
            continue;
        }
        bool entered = false;
        for (std::int64_t X = d.x0; X <= d.x1; ++X, accU += stepU, accV += stepV) {
            const std::int64_t uu = accU >> 22, vv = accV >> 22;
            if (uu < 0 || uu >= w || vv < 0 || vv >= h) {
                // Before the object is entered, outside pixels are merely skipped; after it, they
                // end the row.
                if (entered) break;
                continue;
            }
            entered = true;
            const std::uint8_t* src = sc.object.image + (MirrorV ? h - 1 - vv : vv) * sc.objectRowBytes;
            const unsigned value = readPixel<Depth>(src, MirrorH ? w - 1 - uu : uu);
            if (Keyed && value == key) continue;
            writePixel<Depth>(dst, X, value);
        }
    }
}

template <unsigned Depth, bool Keyed, bool MirrorH, bool MirrorV>
void blitVariant(const Scene& sc, std::uint8_t* plane) {
    // Depth, keying and mirroring are already template arguments here, and the choice of rotation
    // is the last one, so the pixel loops carry no run-time test for any of them.
    if (sc.m.rotated) {
        blitRotated<Depth, Keyed, MirrorH, MirrorV>(sc, plane);
    } else {
        blitStraight<Depth, Keyed, MirrorH, MirrorV>(sc, plane);
    }
}

template <unsigned Depth, bool Keyed>
void blitMirror(const Scene& sc, std::uint8_t* plane) {
    const bool h = sc.m.mirrorH, v = sc.m.mirrorV;
    if (!h && !v) {
        blitVariant<Depth, Keyed, false, false>(sc, plane);
    } else if (!h) {
        blitVariant<Depth, Keyed, false, true>(sc, plane);
    } else if (!v) {
        blitVariant<Depth, Keyed, true, false>(sc, plane);
    } else {
        blitVariant<Depth, Keyed, true, true>(sc, plane);
    }
}

template <unsigned Depth>
void blitDepth(const Scene& sc, std::uint8_t* plane, Blend blend) {
    if (blend == Blend::Keyed) {
        blitMirror<Depth, true>(sc, plane);
    } else {
        blitMirror<Depth, false>(sc, plane);
    }
}

// Draw the placement's object into a plane over the drawing rectangle; the routine for the depth,
// variant and mirror case is chosen here, once per placement. 8 bits:
void wex_blit8(const Scene& sc, std::uint8_t* plane, Blend blend) {
    blitDepth<8>(sc, plane, blend);
}

// 1, 2 and 4 bits.
void wex_blit_generic(const Scene& sc, std::uint8_t* plane, Blend blend) {
    // Depth 8 is drawn by wex_blit8 and wex_start_frame refuses depths other than 1, 2, 4 and 8,
    // so the default case is 4 bits.
    switch (sc.t.depth) {
        case 1:
            return blitDepth<1>(sc, plane, blend);
        case 2:
            return blitDepth<2>(sc, plane, blend);
        default:
            return blitDepth<4>(sc, plane, blend);
    }
}

// The scratch planes have the frame's layout, so each must hold at least this many bytes.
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
    // The search runs in the object's own rows and columns, so the answer does not depend on how
    // the object is turned, scaled or mirrored.
    if (!sc.m.map(X, Y, u, v)) return -1;
    bool right = false, left = false, below = false, above = false;
    // Each scan starts at the pixel itself, so a set pixel counts as enclosed at once. An unset
    // one needs a set pixel in all four directions; a scan that reaches the object's border
    // without one yields 0.
    for (std::int32_t i = u; i < sc.object.width && !right; ++i) right = sc.source(i, v) != 0;
    for (std::int32_t i = u; i >= 0 && !left; --i) left = sc.source(i, v) != 0;
    for (std::int32_t j = v; j < sc.object.height && !below; ++j) below = sc.source(u, j) != 0;
    for (std::int32_t j = v; j >= 0 && !above; --j) above = sc.source(u, j) != 0;
    return right && left && below && above ? 1 : 0;
}

struct MaskSpan {
    // Frame coordinates, both ends included; they have no meaning when `present` is false.
    std::int32_t from, to;
    bool present;
};

// The interior mask's spans per row and column of the drawing rectangle (within the frame).
struct MaskSpans {
    // Rows, columns and the arrays below are indexed from the drawing rectangle's corner, while
    // `bits` is indexed by the frame's own byte column. Neither side of the frame may therefore
    // exceed kWexMaxFrameSide.
    MaskSpan rows[kWexMaxFrameSide];
    MaskSpan columns[kWexMaxFrameSide];
    std::int32_t firstInRow[kWexMaxFrameSide], lastInRow[kWexMaxFrameSide];  // -1: none
    std::int32_t topInColumn[kWexMaxFrameSide], bottomInColumn[kWexMaxFrameSide];
    // 1 bit: the columns whose span starts and ends (one past) at each row, as lists through
    // the columns, and the columns seen so far as frame bits.
    std::int32_t startsAt[kWexMaxFrameSide], endsAt[kWexMaxFrameSide];
    // Links of the lists headed in startsAt and endsAt, indexed by column; -1 ends a list.
    std::int32_t nextStart[kWexMaxFrameSide], nextEnd[kWexMaxFrameSide];
    std::uint8_t bits[kWexMaxFrameSide / 8];
};

// Overwritten by each outlined placement. Old values remain in it, so the functions below must
// fill an entry before it is read.
MaskSpans g_spans;

// The bits of byte `byte` of a 1-bit row that lie in columns [x0, x1].
unsigned columnBits(std::int32_t byte, std::int32_t x0, std::int32_t x1) {
    // For columns 3 to 12, byte 0 gives 0x1f and byte 1 gives 0xf8. If both ends fall in one byte,
    // both cuts apply to it.
    unsigned bits = 0xff;
    if (byte == x0 >> 3) bits &= 0xffu >> (x0 & 7);
    if (byte == x1 >> 3) bits &= 0xff00u >> ((x1 & 7) + 1);
    return bits & 0xff;
}

// The 1-bit case a byte at a time: each row's first and last set pixel from its first and last
// non-zero byte; each column's top and bottom where its bit is first met from above and below.
void findDrawnExtents1(const std::uint8_t* a, std::uint32_t rowBytes, const Rect& d, MaskSpans& spans) {
    const std::int32_t firstByte = d.x0 >> 3, lastByte = d.x1 >> 3;
    const unsigned firstBits = columnBits(firstByte, d.x0, d.x1), lastBits = columnBits(lastByte, d.x0, d.x1);
    const auto lineAt = [&](std::int32_t y) {
        return a + std::uint64_t{static_cast<std::uint32_t>(y)} * rowBytes;
    };
    // Pixels that share an edge byte with the rectangle but lie outside it must not count as
    // drawn.
    const auto inside = [&](const std::uint8_t* line, std::int32_t byte) {
        unsigned v = line[byte];
        if (byte == firstByte) v &= firstBits;
        if (byte == lastByte) v &= lastBits;
        return v;
    };
    std::uint8_t* seen = spans.bits;
    // From above: rows and column tops.
    std::fill(seen + firstByte, seen + lastByte + 1, std::uint8_t{0});
    for (std::int32_t y = d.y0; y <= d.y1; ++y) {
        const std::uint8_t* line = lineAt(y);
        std::int32_t first = -1, last = -1;
        for (std::int32_t byte = firstByte; byte <= lastByte; ++byte) {
            const unsigned v = inside(line, byte);
            if (v == 0) continue;
            // The leftmost pixel is the highest bit: 0x28 has two leading zeros and three trailing
            // ones, so its first column is 2 and its last 4.
            if (first < 0) first = byte * 8 + std::countl_zero(static_cast<std::uint8_t>(v));
            last = byte * 8 + 7 - std::countr_zero(v);
            // Only columns not met in a higher row are visited, so each top is written once.
            // `fresh &= fresh - 1` removes the lowest set bit.
            for (unsigned fresh = v & ~unsigned{seen[byte]}; fresh != 0; fresh &= fresh - 1) {
                const std::int32_t x = byte * 8 + 7 - std::countr_zero(fresh);
                spans.topInColumn[x - d.x0] = y;
            }
            seen[byte] = static_cast<std::uint8_t>(seen[byte] | v);
        }
        spans.firstInRow[y - d.y0] = first;
        spans.lastInRow[y - d.y0] = last;
    }
    // Columns never met have no top and no bottom.
    for (std::int32_t byte = firstByte; byte <= lastByte; ++byte) {
        // These entries still hold values of an earlier placement and have to be marked as empty
        // explicitly.
        const unsigned none = ~unsigned{seen[byte]} & (byte == firstByte ? firstBits : 0xffu) &
                              (byte == lastByte ? lastBits : 0xffu);
        for (unsigned bit = none & 0xff; bit != 0; bit &= bit - 1) {
            const std::int32_t x = byte * 8 + 7 - std::countr_zero(bit);
            spans.topInColumn[x - d.x0] = -1;
            spans.bottomInColumn[x - d.x0] = -1;
        }
    }
    // From below: column bottoms.
    std::fill(seen + firstByte, seen + lastByte + 1, std::uint8_t{0});
    // The same sweep upward: the first row in which a column appears is now its lowest one.
    for (std::int32_t y = d.y1; y >= d.y0; --y) {
        const std::uint8_t* line = lineAt(y);
        for (std::int32_t byte = firstByte; byte <= lastByte; ++byte) {
            const unsigned fresh = inside(line, byte) & ~unsigned{seen[byte]};
            if (fresh == 0) continue;
            for (unsigned bit = fresh; bit != 0; bit &= bit - 1) {
                const std::int32_t x = byte * 8 + 7 - std::countr_zero(bit);
                spans.bottomInColumn[x - d.x0] = y;
            }
            seen[byte] = static_cast<std::uint8_t>(seen[byte] | fresh);
        }
    }
}

void findDrawnExtents(const std::uint8_t* a, std::uint32_t rowBytes, std::uint32_t depth, const Rect& d,
                      MaskSpans& spans) {
    if (depth == 1) {
        findDrawnExtents1(a, rowBytes, d, spans);
        return;
    }
    const std::int32_t width = d.x1 - d.x0 + 1;
    std::fill(spans.topInColumn, spans.topInColumn + width, -1);
    std::fill(spans.bottomInColumn, spans.bottomInColumn + width, -1);
    const unsigned perByte = 8 / depth, mask = (1u << depth) - 1;
    for (std::int32_t y = d.y0; y <= d.y1; ++y) {
        const std::uint8_t* line = a + std::uint64_t{static_cast<std::uint32_t>(y)} * rowBytes;
        std::int32_t first = -1, last = -1;
        for (std::int32_t byte = d.x0 / static_cast<std::int32_t>(perByte);
             byte <= d.x1 / static_cast<std::int32_t>(perByte); ++byte) {
            if (line[byte] == 0) continue;
            for (unsigned i = 0; i < perByte; ++i) {
                const std::int32_t x =
                    byte * static_cast<std::int32_t>(perByte) + static_cast<std::int32_t>(i);
                // A non-zero byte may hold unset pixels, and at the rectangle's sides also pixels
                // outside it; both are passed over.
                if (x < d.x0 || x > d.x1 || ((line[byte] >> (8 - depth * (i + 1))) & mask) == 0) continue;
                if (first < 0) first = x;
                last = x;
                // The top is set only while still -1, whereas the bottom is overwritten in each
                // row, so the last row drawn remains.
                if (spans.topInColumn[x - d.x0] < 0) spans.topInColumn[x - d.x0] = y;
                spans.bottomInColumn[x - d.x0] = y;
            }
        }
        spans.firstInRow[y - d.y0] = first;
        spans.lastInRow[y - d.y0] = last;
    }
}

// The 1-bit mask a byte at a time: the columns whose span holds the row are kept as frame bits,
// entering and leaving at their span's ends, and each row's span takes those bits whole.
void maskFromSpans1(const Rect& d, std::uint32_t rowBytes, std::uint8_t* b, MaskSpans& spans) {
    const std::int32_t rows = d.y1 - d.y0 + 1;
    std::fill(spans.startsAt, spans.startsAt + rows, -1);
    std::fill(spans.endsAt, spans.endsAt + rows, -1);
    for (std::int32_t x = d.x0; x <= d.x1; ++x) {
        const MaskSpan& column = spans.columns[static_cast<std::size_t>(x - d.x0)];
        if (!column.present) continue;
        const std::int32_t from = std::max(column.from, d.y0), to = std::min(column.to, d.y1);
        if (from > to) continue;
        // Puts the column at the head of its start row's list. With d.y0 = 2, a column spanning
        // rows 5 to 7 goes to startsAt[3] and endsAt[6], that is, it leaves at row 8.
        spans.nextStart[x - d.x0] = spans.startsAt[from - d.y0];
        spans.startsAt[from - d.y0] = x;
        // A span that reaches the last row never has to leave, and an entry for it would lie
        // behind the rows initialised above.
        if (to < d.y1) {
            spans.nextEnd[x - d.x0] = spans.endsAt[to + 1 - d.y0];
            spans.endsAt[to + 1 - d.y0] = x;
        }
    }
    std::uint8_t* active = spans.bits;
    std::fill(active + (d.x0 >> 3), active + (d.x1 >> 3) + 1, std::uint8_t{0});
    for (std::int32_t y = d.y0; y <= d.y1; ++y) {
        for (std::int32_t x = spans.endsAt[y - d.y0]; x >= 0; x = spans.nextEnd[x - d.x0])
            active[x >> 3] = static_cast<std::uint8_t>(active[x >> 3] & ~(0x80u >> (x & 7)));
        for (std::int32_t x = spans.startsAt[y - d.y0]; x >= 0; x = spans.nextStart[x - d.x0])
            active[x >> 3] = static_cast<std::uint8_t>(active[x >> 3] | (0x80u >> (x & 7)));
        const MaskSpan& row = spans.rows[static_cast<std::size_t>(y - d.y0)];
        // The active columns are updated before this skip, because later rows build on them even
        // if this row has no span.
        if (!row.present) continue;
        const std::int32_t from = std::max(row.from, d.x0), to = std::min(row.to, d.x1);
        if (from > to) continue;
        std::uint8_t* line = b + std::uint64_t{static_cast<std::uint32_t>(y)} * rowBytes;
        for (std::int32_t byte = from >> 3; byte <= to >> 3; ++byte)
            line[byte] = static_cast<std::uint8_t>(active[byte] & columnBits(byte, from, to));
    }
}

int wex_inside_test1(const Scene& sc, std::int64_t X, std::int64_t Y) {
    return insideTest(sc, X, Y);
}

int wex_inside_test2(const Scene& sc, std::int64_t X, std::int64_t Y) {
    return insideTest(sc, X, Y);
}

// Builds the interior mask of the object drawn into A (transparency mode 1) into B.
void outlineMask(const Scene& sc, std::uint8_t* a, std::uint8_t* b) {
    // The local name hides the function insideTest in this body, lambdas included; both candidates
    // run that same test.
    auto insideTest = sc.t.depth == 1 ? wex_inside_test1 : wex_inside_test2;
    const WexFrameTarget& t = sc.t;
    const Rect& d = sc.draw;
    // A mask pixel has all its bits set, so that the merge in placeObject replaces the whole
    // pixel.
    const unsigned full = (1u << t.depth) - 1;
    // Where the frame or the clip cuts the object, its outline may be missing. A seed marks in B
    // those points of the cut that lie within the outline, so that the spans below can reach it.
    auto seed = [&](std::int32_t x, std::int32_t y) {
        if (inRect(d, x, y) && insideTest(sc, x, y) == 1) putPixel(b, sc.rowBytes, t.depth, x, y, full);
    };
    const bool clip = sc.p.clipped;
    const std::int32_t edgeLeft = clip ? sc.p.clip[0] : 0, edgeTop = clip ? sc.p.clip[1] : 0;
    const std::int32_t edgeRight = clip ? sc.p.clip[2] : static_cast<std::int32_t>(t.width) - 1;
    const std::int32_t edgeBottom = clip ? sc.p.clip[3] : static_cast<std::int32_t>(t.height) - 1;
    // Without clipping, only the sides where the box leaves the frame are cut. With clipping all
    // four are probed, and `seed` ignores points outside the drawing rectangle.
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

    // The first and last drawn pixel of every row and column, in one sweep over the non-zero bytes.
    MaskSpans& spans = g_spans;
    // Looks only at A, so the seeds in B do not mix with the drawn pixels and are applied
    // separately below.
    findDrawnExtents(a, sc.rowBytes, t.depth, d, spans);

    // Rows.
    std::size_t rowCount = 0, columnCount = 0;
    bool havePrevious = false;
    std::int32_t previousLeft = 0, previousRight = 0;
    for (std::int32_t y = d.y0; y <= d.y1; ++y) {
        std::int32_t left = spans.firstInRow[y - d.y0], right = spans.lastInRow[y - d.y0];
        const bool seedLeft = isSeed(d.x0, y), seedRight = isSeed(d.x1, y);
        // A seed on a side stretches the span to that side, even past the outermost drawn pixel.
        if (seedLeft) left = d.x0;
        if (seedRight) right = d.x1;
        // Without drawn pixels both extents are -1, and a left seed would have set `left`, so
        // nothing marks this row.
        if (left < 0 && !seedRight) {
            spans.rows[rowCount++] = {0, 0, false};
            continue;
        }
        // A row with a single seed and no drawn pixel gets a span of one pixel at that side.
        if (left < 0) left = right;
        if (right < 0) right = left;
        if (havePrevious) {
            // An edge that jumps inward by more than 5 may be a gap in the outline. With a
            // previous left of 10 and a new one of 20, columns 17 and 15 are probed; if either is
            // enclosed, the left edge stays at 10. Spans are only widened by this.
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
        // The corrected edge is remembered, so a gap several rows high stays bridged. Rows without
        // a span leave the remembered edges unchanged.
        previousLeft = left;
        previousRight = right;
    }
    // Columns.
    havePrevious = false;
    std::int32_t previousTop = 0, previousBottom = 0;
    // The same procedure for columns, with top and bottom in place of left and right. The interior
    // is where both kinds of span agree, so an error in one direction can be cut away by the
    // other.
    for (std::int32_t x = d.x0; x <= d.x1; ++x) {
        std::int32_t top = spans.topInColumn[x - d.x0], bottom = spans.bottomInColumn[x - d.x0];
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
    // The mask: row spans, cut to the column spans (the seeds go).
    std::memset(b, 0, std::size_t{sc.rowBytes} * t.height);
    if (t.depth == 1) {
        maskFromSpans1(d, sc.rowBytes, b, spans);
        return;
    }
    for (std::int32_t y = d.y0; y <= d.y1; ++y) {
        const MaskSpan& row = spans.rows[static_cast<std::size_t>(y - d.y0)];
        if (!row.present) continue;
        std::uint8_t* line = b + std::uint64_t{static_cast<std::uint32_t>(y)} * sc.rowBytes;
        for (std::int32_t x = std::max(row.from, d.x0); x <= std::min(row.to, d.x1); ++x) {
            const MaskSpan& column = spans.columns[static_cast<std::size_t>(x - d.x0)];
            if (!column.present || y < column.from || y > column.to) continue;
            if (t.depth == 1) {
                line[x >> 3] = static_cast<std::uint8_t>(line[x >> 3] | (0x80u >> (x & 7)));
            } else {
                // Sets both bits of a 2-bit pixel: x = 6 gives 0xc0 >> 4 = 0x0c in byte 1.
                line[x >> 2] = static_cast<std::uint8_t>(line[x >> 2] | (0xc0u >> (2 * (x & 3))));
            }
        }
    }
}

void wex_outline_mask1(const Scene& sc, std::uint8_t* a, std::uint8_t* b) {
    outlineMask(sc, a, b);
}

void wex_outline_mask2(const Scene& sc, std::uint8_t* a, std::uint8_t* b) {
    outlineMask(sc, a, b);
}

void placeObject(const WexFrameTarget& t, const Placement& p) {
    // The id is not checked here; wex_run_command has refused values above 127.
    const WexObjectEntry& object = t.objects[p.id];
    const std::uint32_t objectRowBytes = wexRowBytes(object.width, t.depth);
    // A slot never loaded, or loaded at another depth, draws nothing.
    if (!object.loaded || object.image == nullptr || object.width == 0 || object.height == 0 ||
        std::uint64_t{objectRowBytes} * object.height != object.imageSize) {
        return;
    }
    Mapping m;
    const Rect box = wex_place_bounds(p, object, m);
    // Cuts the box to the frame, and below to the clip. The blitters trust this rectangle and do
    // no bounds check on the destination. The uncut box is kept for outlineMask.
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
        // Any transparency mode other than 0 means keyed at this depth, and the clip is already
        // part of the drawing rectangle.
        wex_blit8(sc, t.frame, mode == 0 ? Blend::Opaque : Blend::Keyed);
        return;
    }
    if (t.depth == 4) {
        if (!p.clipped) {
            wex_blit_generic(sc, t.frame, mode == 0 ? Blend::Opaque : Blend::Keyed);
            return;
        }
        if (t.planeA == nullptr) return;
        // Through plane A: every pixel of the drawing rectangle is copied, 15 where the object does not
        // reach, except pixels of the key colour when the mode is transparent.
        std::memset(t.planeA, 0xff, planeBytes(t));
        // Drawn without keying, because the key colour is tested in the copy below, where it also
        // applies to the 15s around the object.
        wex_blit_generic(sc, t.planeA, Blend::Opaque);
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
    // The remaining modes are drawn opaque at these depths; the key colour plays no part.
    const bool outline = mode == 1 || mode == 3;
    if (!outline && !p.clipped) {
        wex_blit_generic(sc, t.frame, Blend::Opaque);
        return;
    }
    const std::uint32_t bytes = planeBytes(t);
    std::memset(t.planeA, 0, bytes);
    std::memset(t.planeB, 0, bytes);
    // Both planes start at zero: in A that means not drawn, and outlineMask expects to find no
    // seeds in B.
    wex_blit_generic(sc, t.planeA, Blend::Opaque);
    if (!outline) {
        // Opaque within the drawing rectangle: object pixels, 0 where the object does not reach.
        for (std::int32_t y = draw.y0; y <= draw.y1; ++y) {
            for (std::int32_t x = draw.x0; x <= draw.x1; ++x) {
                putPixel(t.frame, sc.rowBytes, t.depth, x, y, pixelAt(t.planeA, sc.rowBytes, t.depth, x, y));
            }
        }
        return;
    }
    // Mode 3 ORs the object over the frame, so zero pixels are transparent. At 2 bits the colours
    // combine: 1 over 2 gives 3.
    if (mode == 3) {
        for (std::uint32_t i = 0; i < bytes; ++i)
            t.frame[i] = static_cast<std::uint8_t>(t.frame[i] | t.planeA[i]);
        return;
    }
    if (t.depth == 1) {
        wex_outline_mask1(sc, t.planeA, t.planeB);
    } else {
        wex_outline_mask2(sc, t.planeA, t.planeB);
    }
    // Word by word from the planes' start: words with mask bits take the object inside the mask.
    std::uint32_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        std::uint32_t mask, object, frame;
        std::memcpy(&mask, t.planeB + i, 4);
        // No mask bit means no object pixel either: the spans reach from the first to the last
        // drawn pixel and are only widened, so drawn pixels lie inside the mask.
        if (mask == 0) continue;
        std::memcpy(&object, t.planeA + i, 4);
        std::memcpy(&frame, t.frame + i, 4);
        // Zero pixels of the object inside the mask do erase the frame, which makes the interior
        // opaque. With mask 0xf0, object 0x90 and frame 0xff a byte becomes 0x9f. The operations
        // are bitwise, so byte order does not matter.
        frame = object | (frame & ~mask);
        std::memcpy(t.frame + i, &frame, 4);
    }
    for (; i < bytes; i += 4) {
        // The last one to three bytes follow the same rule, without reading or writing past the
        // planes.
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
    // Five bytes are fixed: id, flags, mode and the sizes of x and y. The rest depend on the flags
    // and modes, up to 12 bytes in all; surplus bytes are ignored.
    if (length < 5) return false;
    p.id = args[0];
    const std::uint8_t flags = args[1], mode = args[2];
    // The sign is a separate flag, so positions run from -255 to 255: flag 0x80 with byte 5 gives
    // -5.
    p.x = (flags & 0x80) != 0 ? -static_cast<std::int32_t>(args[3]) : args[3];
    p.y = (flags & 0x40) != 0 ? -static_cast<std::int32_t>(args[4]) : args[4];
    p.mirrorH = (flags & 0x20) != 0;
    p.mirrorV = (flags & 0x10) != 0;
    p.clipped = (flags & 0x02) != 0;
    p.rotated = (flags & 0x01) != 0;
    // A mode byte of 0x61 means horizontal mode 1, vertical mode 2 and transparency 1.
    p.scaleModeH = mode >> 6;
    p.scaleModeV = (mode >> 4) & 3u;
    p.transparency = mode & 15u;
    // The optional bytes have a fixed order: horizontal factor, vertical factor, angle, clip
    // edges. Reading them in another order would shift the meaning of all that follow.
    std::uint32_t at = 5;
    auto next = [&](std::uint8_t& value) {
        if (at >= length) return false;
        value = args[at++];
        return true;
    };
    std::uint8_t value = 0;
    if (p.scaleModeH != 0) {
        if (!next(value)) return false;
        // A zero byte stands for 256, or 1.0, which also keeps scaleLength and scaleStep from
        // dividing by zero.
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
        // The order of the edges is not checked; a clip with left beyond right leaves an empty
        // rectangle and draws nothing.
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
    // Clearing the cursor before the checks means that after a failed start wex_run_command
    // returns -1 instead of continuing an older frame.
    f = FrameRun{};
    if (frameRecord == nullptr || recordSize < kRecordHead || frameRecord[0] != 6) return -1;
    // The length counts from behind the tag and the length field: a value of 12 ends the record at
    // offset 15.
    const std::uint32_t end = 3 + ((std::uint32_t{frameRecord[1]} << 8) | frameRecord[2]);
    if (end > recordSize) return -1;
    const std::uint32_t depth = target.depth;
    // The shifts and tables of the drawing code hold for these depths only, and nothing later
    // checks them again.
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
    // Once all commands have run, further calls keep returning 0.
    if (f.index == f.count) return 0;
    // Every command, with its bytes, lies within the record.
    if (f.position + 2 > f.end) return -1;
    const std::uint8_t tag = f.record[f.position];
    const std::uint32_t length = f.record[f.position + 1];
    const std::uint8_t* args = f.record + f.position + 2;
    // With the test above, this keeps both head bytes and all arguments inside the payload, so the
    // handlers need only compare `length`. A failing command does not move the cursor, so the next
    // call fails on it again.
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
        // An unlisted tag draws nothing but is stepped over by its length and counts as a command.
        default:
            break;
    }
    f.position += 2 + length;
    ++f.index;
    // The frame's pixel count, 1200 for 40 by 30. It is raised to at least 1, since 0 would tell
    // the caller that the frame is finished.
    return static_cast<int>(std::max<std::uint32_t>(1, f.target.width * f.target.height));
}

std::uint64_t wex_routine_count(WexRoutine routine) {
    // Allowing nesting lets a thread already inside the engine read the counters without locking
    // the mutex a second time.
    WexEntry entry(WexEntry::Nested::Allow);
    const auto index = static_cast<unsigned>(routine);
    return index < static_cast<unsigned>(WexRoutine::Count) ? g_routineCounts[index] : 0;
}

}  // namespace kel::animengines
