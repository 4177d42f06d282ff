/*
 * Replays a frame payload in plain, slow steps: referenceRender fills the frame with the
 * background, then walks the commands in order, each one altering the pixels the earlier ones
 * left. A place command is decoded into a Place, which placeObject turns into a Geometry with a
 * box, a drawing rectangle and inverse scale steps. Every pixel of that rectangle is then mapped
 * back to an object pixel through sourceOf. At 1 and 2 bits the result may first go to a scratch
 * plane A and a mask plane B, which have the frame's layout so that they can be combined byte by
 * byte.
 */
#include "WexReferenceRenderer.h"

#include <algorithm>
#include <cmath>

namespace kel::animengines::test {
namespace {

using i64 = std::int64_t;

// A view of packed pixels held elsewhere; the vector must outlive it. Pixels run from the high
// bits of a byte down, and with depths 1, 2, 4 and 8 no pixel crosses a byte. At depth 2, x = 5 is
// bit 10, so byte 1 with shift 8 - 2 - 2 = 4. Coordinates are not checked, so callers keep to the
// frame.
struct Plane {
    unsigned width, height, depth, rowBytes;
    std::vector<std::uint8_t>* bytes;

    unsigned get(i64 x, i64 y) const {
        const i64 bit = x * depth;
        return ((*bytes)[static_cast<std::size_t>(y * rowBytes + bit / 8)] >> (8 - depth - bit % 8)) &
               ((1u << depth) - 1);
    }
    void set(i64 x, i64 y, unsigned value) const {
        const i64 bit = x * depth;
        auto& byte = (*bytes)[static_cast<std::size_t>(y * rowBytes + bit / 8)];
        const unsigned shift = static_cast<unsigned>(8 - depth - bit % 8);
        const unsigned mask = ((1u << depth) - 1) << shift;
        byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
    }
};

// Angles run 256 to the turn and results carry 14 fraction bits, so 16384 is 1.0 and sine(64) is
// 16384.
i64 sine(unsigned a) {
    return std::lround(16384.0 * std::sin(2.0 * M_PI * a / 256.0));
}
i64 cosine(unsigned a) {
    return std::lround(16384.0 * std::cos(2.0 * M_PI * a / 256.0));
}

// "* factor >> 8" and "* 256 / factor", both toward zero.
i64 scaled(i64 value, unsigned mode, i64 factor) {
    // The division truncates where a shift would floor: -9 at factor 128 is -1152, which gives -4
    // and not -5. Mode 2 with the same factor doubles instead, 9 becoming 18, and mode 3 leaves
    // the value alone.
    if (mode == 1) {
        const i64 product = value * factor;
        return product >= 0 ? product / 256 : -((-product) / 256);
    }
    if (mode == 2) return value * 256 / factor;
    return value;
}

// A decoded place command. x and y are the top left of the box the object ends up in, also when it
// is rotated. A factor of 256 means unscaled, and the clip corners are inclusive.
struct Place {
    unsigned id;
    i64 x, y;
    bool mirrorH, mirrorV, rotation, clip;
    unsigned transparency, modeH, modeV;
    i64 factorH = 256, factorV = 256;
    unsigned angle = 0;
    i64 cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
};

// ox and oy are where the object's own first corner lands, which under rotation differs from left
// and top. sx and sy are source steps per frame pixel in 1/256, and c and s are the cosine and
// sine. Right, bottom, dx1 and dy1 are inclusive.
struct Geometry {
    i64 ox, oy, sx, sy, c, s;
    i64 left, top, right, bottom;  // unclipped box
    i64 dx0, dy0, dx1, dy1;        // drawing rectangle
};

// Source pixel of frame point (X, Y), mirror applied; false outside the object.
bool sourceOf(const Place& p, const Geometry& g, const ReferenceObject& o, i64 X, i64 Y, i64& u, i64& v) {
    if (p.rotation) {
        // This applies the opposite rotation, then the source step. 14 fraction bits from the sine
        // table and 8 from the step make the shift of 22, and 8192 is half a pixel, added before
        // the step is applied. The shift floors, so a point just before the object becomes -1 and
        // is refused rather than rounding to 0.
        u = (g.sx * (g.c * (X - g.ox) + g.s * (Y - g.oy) + 8192)) >> 22;
        v = (g.sy * (g.c * (Y - g.oy) - g.s * (X - g.ox) + 8192)) >> 22;
    } else {
        u = (g.sx * (X - g.ox)) >> 8;
        v = (g.sy * (Y - g.oy)) >> 8;
    }
    // The range test comes before mirroring, which then maps 0..width-1 onto itself and cannot
    // leave the image.
    if (u < 0 || u > static_cast<i64>(o.width) - 1 || v < 0 || v > static_cast<i64>(o.height) - 1)
        return false;
    if (p.mirrorH) u = o.width - 1 - u;
    if (p.mirrorV) v = o.height - 1 - v;
    return true;
}

// Reads one pixel of an object whose rows are each padded to a whole byte at the frame's depth. u
// and v must already be in range.
unsigned objectPixel(const ReferenceObject& o, unsigned depth, i64 u, i64 v) {
    std::vector<std::uint8_t> copy;  // Plane wants a mutable vector; reading only
    const unsigned rowBytes = (o.width * depth + 7) / 8;
    const i64 bit = u * depth;
    return (o.image[static_cast<std::size_t>(v * rowBytes + bit / 8)] >> (8 - depth - bit % 8)) &
           ((1u << depth) - 1);
}

// Gives -1 for a point off the object, otherwise 1 when its source pixel has a non-zero pixel on
// both sides in its row and both sides in its column, counting itself, and 0 when not. In a hollow
// 5 x 5 rectangle the centre (2, 2) meets ink at 0 and 4 both ways and gives 1. The test is
// against 0, not the key colour.
int insideTest(const Place& p, const Geometry& g, const ReferenceObject& o, unsigned depth, i64 X, i64 Y) {
    i64 u, v;
    if (!sourceOf(p, g, o, X, Y, u, v)) return -1;
    bool r = false, l = false, b = false, a = false;
    for (i64 i = 0; i < o.width; ++i) {
        if (objectPixel(o, depth, i, v) == 0) continue;
        if (i >= u) r = true;
        if (i <= u) l = true;
    }
    for (i64 j = 0; j < o.height; ++j) {
        if (objectPixel(o, depth, u, j) == 0) continue;
        if (j >= v) b = true;
        if (j <= v) a = true;
    }
    return r && l && b && a ? 1 : 0;
}

// Going from destination to source visits each frame pixel once, so enlarged or rotated objects
// leave no holes. Points that map outside the object are left as they were.
void drawObjectInto(const Plane& plane, const Place& p, const Geometry& g, const ReferenceObject& o,
                    bool keyed) {
    for (i64 Y = g.dy0; Y <= g.dy1; ++Y) {
        for (i64 X = g.dx0; X <= g.dx1; ++X) {
            i64 u, v;
            if (!sourceOf(p, g, o, X, Y, u, v)) continue;
            const unsigned value = objectPixel(o, plane.depth, u, v);
            if (keyed && value == o.keyColour) continue;
            plane.set(X, Y, value);
        }
    }
}

bool inDrawing(const Geometry& g, i64 x, i64 y) {
    return x >= g.dx0 && x <= g.dx1 && y >= g.dy0 && y <= g.dy1;
}

// Builds in B the filled interior of the outline in A. B must be all zero on entry. Each row gets
// a left and right limit and each column a top and bottom one, and a pixel stays set only when it
// lies within both.
void buildMask(const Plane& A, const Plane& B, const Place& p, const Geometry& g, const ReferenceObject& o) {
    const unsigned depth = A.depth, ones = (1u << depth) - 1;
    const i64 W = A.width, H = A.height;
    // Seeds.
    auto seedAt = [&](i64 x, i64 y) {
        // A seed marks an interior point on a border where the object may be cut off, so that a
        // row or column whose outline lies beyond the border still reaches it.
        if (inDrawing(g, x, y) && insideTest(p, g, o, depth, x, y) == 1) B.set(x, y, ones);
    };
    const i64 edgeL = p.clip ? p.cx0 : 0, edgeR = p.clip ? p.cx1 : W - 1;
    const i64 edgeT = p.clip ? p.cy0 : 0, edgeB = p.clip ? p.cy1 : H - 1;
    // With a clip all four of its edges are tried; without one, just those frame edges that the
    // unclipped box crosses.
    if (p.clip || g.left < 0)
        for (i64 y = g.dy0; y <= g.dy1; ++y) seedAt(edgeL, y);
    if (p.clip || g.right > W - 1)
        for (i64 y = g.dy0; y <= g.dy1; ++y) seedAt(edgeR, y);
    if (p.clip || g.top < 0)
        for (i64 x = g.dx0; x <= g.dx1; ++x) seedAt(x, edgeT);
    if (p.clip || g.bottom > H - 1)
        for (i64 x = g.dx0; x <= g.dx1; ++x) seedAt(x, edgeB);

    // Indexed by absolute frame row or column, not relative to the drawing rectangle, so both must
    // stay below 4096.
    std::vector<i64> rowL(256 * 16), rowR(256 * 16), colT(256 * 16), colB(256 * 16);
    std::vector<bool> rowFlag(256 * 16, false), colFlag(256 * 16, false);
    // Row pass.
    bool prev = false;
    i64 prevL = 0, prevR = 0;
    for (i64 y = g.dy0; y <= g.dy1; ++y) {
        i64 first = -1, last = -1;
        for (i64 x = g.dx0; x <= g.dx1; ++x) {
            if (A.get(x, y) != 0) {
                if (first < 0) first = x;
                last = x;
            }
        }
        const bool sl = B.get(g.dx0, y) != 0, sr = B.get(g.dx1, y) != 0;
        // A seed at an end pushes the span out to the drawing edge, past any outline pixel found
        // in the row. With only one end known, the span shrinks to that single pixel.
        i64 left = sl ? g.dx0 : first, right = sr ? g.dx1 : last;
        if (left < 0 && right < 0) continue;  // no outline pixel and no seed: no span
        if (left < 0) left = right;
        if (right < 0) right = left;
        // A left limit that jumps inward by more than 5 may be a gap in the outline. With prevL 10
        // and left 20, the points 17 and 15 are tested, and if either is inside the object the
        // limit goes back to 10.
        if (prev && left - prevL > 5 &&
            (insideTest(p, g, o, depth, left - 3, y) == 1 || insideTest(p, g, o, depth, prevL + 5, y) == 1)) {
            left = prevL;
        }
        // The same repair for the right limit: from prevR 40 to right 30, the points 33 and 35 are
        // tested.
        if (prev && prevR - right > 5 &&
            (insideTest(p, g, o, depth, right + 3, y) == 1 ||
             insideTest(p, g, o, depth, prevR - 5, y) == 1)) {
            right = prevR;
        }
        rowL[static_cast<std::size_t>(y)] = left;
        rowR[static_cast<std::size_t>(y)] = right;
        rowFlag[static_cast<std::size_t>(y)] = true;
        prev = true;
        // The repaired limits are kept, so a gap several rows high is bridged from row to row. A
        // row without a span changes nothing here, and the next one is compared with the last row
        // that had a span.
        prevL = left;
        prevR = right;
    }
    // Column pass.
    prev = false;
    i64 prevT = 0, prevB = 0;
    for (i64 x = g.dx0; x <= g.dx1; ++x) {
        i64 first = -1, last = -1;
        for (i64 y = g.dy0; y <= g.dy1; ++y) {
            if (A.get(x, y) != 0) {
                if (first < 0) first = y;
                last = y;
            }
        }
        // B still holds nothing but the seeds at this point. Writing the row spans into it before
        // this pass would make them look like seeds.
        const bool st = B.get(x, g.dy0) != 0, sb = B.get(x, g.dy1) != 0;
        i64 top = st ? g.dy0 : first, bottom = sb ? g.dy1 : last;
        if (top < 0 && bottom < 0) continue;
        if (top < 0) top = bottom;
        if (bottom < 0) bottom = top;
        if (prev && top - prevT > 5 &&
            (insideTest(p, g, o, depth, x, top - 3) == 1 || insideTest(p, g, o, depth, x, prevT + 5) == 1)) {
            top = prevT;
        }
        if (prev && prevB - bottom > 5 &&
            (insideTest(p, g, o, depth, x, bottom + 3) == 1 ||
             insideTest(p, g, o, depth, x, prevB - 5) == 1)) {
            bottom = prevB;
        }
        colT[static_cast<std::size_t>(x)] = top;
        colB[static_cast<std::size_t>(x)] = bottom;
        colFlag[static_cast<std::size_t>(x)] = true;
        prev = true;
        prevT = top;
        prevB = bottom;
    }
    // Flagged rows' spans set; then every column cleared above its top and below its bottom (all of
    // it when it has no span).
    for (i64 y = g.dy0; y <= g.dy1; ++y) {
        // Clearing also removes the seeds, which both passes have read by now; a row without a
        // span therefore stays empty.
        for (i64 x = g.dx0; x <= g.dx1; ++x) B.set(x, y, 0);
        if (!rowFlag[static_cast<std::size_t>(y)]) continue;
        for (i64 x = rowL[static_cast<std::size_t>(y)]; x <= rowR[static_cast<std::size_t>(y)]; ++x)
            B.set(x, y, ones);
    }
    for (i64 x = g.dx0; x <= g.dx1; ++x) {
        for (i64 y = g.dy0; y <= g.dy1; ++y) {
            const bool keep = colFlag[static_cast<std::size_t>(x)] &&
                              y >= colT[static_cast<std::size_t>(x)] &&
                              y <= colB[static_cast<std::size_t>(x)];
            if (!keep) B.set(x, y, 0);
        }
    }
}

// Works out where the object lands, cuts that to the frame and clip, and picks the way of drawing
// from depth and transparency mode. An object that is not loaded draws nothing and does not fail
// the frame.
void placeObject(ReferenceFrame& f, const Place& p, const ReferenceObject& o) {
    if (!o.loaded || o.width == 0 || o.height == 0) return;
    Geometry g{};
    // The inverse of scaled(): factor 128 in mode 1 halves the object, so the step is 65536 / 128
    // = 512, two source pixels per frame pixel. The factor must not be 0, which the decoder
    // ensures by reading 0 as 256.
    g.sx = p.modeH == 1 ? 65536 / p.factorH : p.modeH == 2 ? p.factorH : 256;
    g.sy = p.modeV == 1 ? 65536 / p.factorV : p.modeV == 2 ? p.factorV : 256;
    const i64 w = o.width, h = o.height;
    if (!p.rotation) {
        g.ox = p.x;
        g.oy = p.y;
        g.left = p.x;
        g.top = p.y;
        // The last pixel's offset is scaled, not the width: 10 pixels at half size end at 9 * 128
        // / 256 = 4, so five are drawn.
        g.right = p.x + scaled(w - 1, p.modeH, p.factorH);
        g.bottom = p.y + scaled(h - 1, p.modeV, p.factorV);
    } else {
        g.c = cosine(p.angle);
        g.s = sine(p.angle);
        // The two vectors run from the object's first corner along its top row and down its left
        // column. Each takes the scale of its own axis on both components.
        const i64 v1x = scaled((w - 1) * g.c, p.modeH, p.factorH),
                  v1y = scaled((w - 1) * g.s, p.modeH, p.factorH);
        const i64 v2x = scaled(-(h - 1) * g.s, p.modeV, p.factorV),
                  v2y = scaled((h - 1) * g.c, p.modeV, p.factorV);
        // Drops the 14 fraction bits, rounding to the nearest pixel with halves upward: 1.5 gives
        // 2 and -1.5 gives -1.
        auto at = [](i64 sum) { return (sum + 8192) >> 14; };
        // Corners 0: origin, 1: first vector, 2: second vector, 3: both.
        const i64 cx[4] = {at(0), at(v1x), at(v2x), at(v1x + v2x)};
        const i64 cy[4] = {at(0), at(v1y), at(v2y), at(v1y + v2y)};
        int l, t, r, b;
        // The quarter turn alone decides which corner is outermost on each side. Below 64 sine and
        // cosine are not negative, so corner 2 is leftmost, 0 topmost, 1 rightmost and 3 lowest.
        if (p.angle < 64) {
            l = 2, t = 0, r = 1, b = 3;
        } else if (p.angle < 128) {
            l = 3, t = 2, r = 0, b = 1;
        } else if (p.angle < 192) {
            l = 1, t = 3, r = 2, b = 0;
        } else {
            l = 0, t = 1, r = 3, b = 2;
        }
        // The box stays pinned at x, y and the origin moves instead. An object 11 high at angle 64
        // has its leftmost corner at -10, so ox becomes x + 10.
        g.ox = p.x - cx[l];
        g.oy = p.y - cy[t];
        g.left = p.x;
        g.top = p.y;
        g.right = p.x + cx[r] - cx[l];
        g.bottom = p.y + cy[b] - cy[t];
    }
    const i64 W = f.width, H = f.height;
    g.dx0 = std::max<i64>(g.left, 0);
    g.dy0 = std::max<i64>(g.top, 0);
    g.dx1 = std::min<i64>(g.right, W - 1);
    g.dy1 = std::min<i64>(g.bottom, H - 1);
    if (p.clip) {
        g.dx0 = std::max(g.dx0, p.cx0);
        g.dy0 = std::max(g.dy0, p.cy0);
        g.dx1 = std::min(g.dx1, p.cx1);
        g.dy1 = std::min(g.dy1, p.cy1);
    }
    // An inverted clip rectangle also ends here, drawing nothing.
    if (g.dx1 < g.dx0 || g.dy1 < g.dy0) return;

    const unsigned depth = f.depth, rowBytes = (f.width * depth + 7) / 8;
    const Plane frame{f.width, f.height, depth, rowBytes, &f.pixels};
    const unsigned mode = p.transparency;
    // Here every mode but 0 means the key colour is skipped.
    if (depth == 8 || (depth == 4 && !p.clip)) {
        drawObjectInto(frame, p, g, o, mode != 0);
        return;
    }
    std::vector<std::uint8_t> aBytes(f.pixels.size()), bBytes(f.pixels.size());
    const Plane A{f.width, f.height, depth, rowBytes, &aBytes},
        B{f.width, f.height, depth, rowBytes, &bBytes};
    if (depth == 4) {
        // Points inside the rectangle that no object pixel covers keep the value 15. They reach
        // the frame as 15 too, unless the mode is not 0 and the key colour is 15.
        std::fill(aBytes.begin(), aBytes.end(), 0xff);
        drawObjectInto(A, p, g, o, false);
        for (i64 y = g.dy0; y <= g.dy1; ++y) {
            for (i64 x = g.dx0; x <= g.dx1; ++x) {
                if (mode != 0 && A.get(x, y) == o.keyColour) continue;
                frame.set(x, y, A.get(x, y));
            }
        }
        return;
    }
    if (mode != 1 && mode != 3) {
        if (!p.clip) {
            drawObjectInto(frame, p, g, o, false);
            return;
        }
        // With a clip the whole drawing rectangle is replaced, so points the object does not cover
        // become 0. The unclipped path above leaves them as they were.
        drawObjectInto(A, p, g, o, false);
        for (i64 y = 0; y < H; ++y) {
            for (i64 x = 0; x < W; ++x) {
                if (!inDrawing(g, x, y)) A.set(x, y, 0);
                B.set(x, y, inDrawing(g, x, y) ? (1u << depth) - 1 : 0);
            }
        }
        for (std::size_t i = 0; i < f.pixels.size(); ++i) {
            f.pixels[i] = static_cast<std::uint8_t>((bBytes[i] & aBytes[i]) | (f.pixels[i] & ~bBytes[i]));
        }
        return;
    }
    drawObjectInto(A, p, g, o, false);
    if (mode == 3) {
        for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] |= aBytes[i];
        return;
    }
    buildMask(A, B, p, g, o);
    // The mask decides per group of four bytes, counted from the start of the buffer and not of a
    // row. Once any byte of a group has a mask bit, A is ORed into all four, including pixels
    // outside the mask, so the group size affects the result.
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, f.pixels.size() - i);
        bool any = false;
        for (std::size_t k = 0; k < n; ++k) any = any || bBytes[i + k] != 0;
        if (!any) continue;
        for (std::size_t k = 0; k < n; ++k) {
            f.pixels[i + k] = static_cast<std::uint8_t>(aBytes[i + k] | (f.pixels[i + k] & ~bBytes[i + k]));
        }
    }
}

// Repeats one pixel value over a byte. Large colours are treated differently by depth: at 1 bit
// any non-zero value is 1, at 2 bits anything above 2 is 3, and at 4 bits the low four bits count,
// so 0x2b gives 0xbb.
std::uint8_t backgroundByte(unsigned colour, unsigned depth) {
    if (depth == 1) return colour ? 0xff : 0;
    if (depth == 2) return colour == 0 ? 0 : colour == 1 ? 0x55 : colour == 2 ? 0xaa : 0xff;
    if (depth == 4) return static_cast<std::uint8_t>((colour & 15) * 0x11);
    return static_cast<std::uint8_t>(colour);
}

}  // namespace

bool referenceRender(ReferenceFrame& f, const std::vector<std::uint8_t>& payload,
                     const std::array<ReferenceObject, 128>& objects) {
    const unsigned rowBytes = (f.width * f.depth + 7) / 8;
    f.pixels.assign(std::size_t{rowBytes} * f.height, backgroundByte(payload.at(0), f.depth));
    const Plane frame{f.width, f.height, f.depth, rowBytes, &f.pixels};
    std::size_t at = 2;
    for (unsigned n = 0; n < payload.at(1); ++n) {
        // A command is a tag, a length and that many bytes, and both checks come before its bytes
        // are read. On a false return the pixels keep what the earlier commands drew.
        if (at + 2 > payload.size()) return false;
        const unsigned tag = payload[at], length = payload[at + 1];
        if (at + 2 + length > payload.size()) return false;
        const std::uint8_t* a = payload.data() + at + 2;
        if (tag == 19) {
            if (length < 5) return false;
            const i64 x0 = std::min<i64>(a[0], f.width - 1), y0 = std::min<i64>(a[1], f.height - 1);
            const i64 x1 = std::min<i64>(a[2], f.width - 1), y1 = std::min<i64>(a[3], f.height - 1);
            // The corners are clamped first, so a rectangle wholly to the right of a frame 50 wide
            // becomes 49..49 and the command does nothing. The same goes for one that is a single
            // pixel wide or inverted.
            if (x0 < x1 && y0 < y1) {
                const unsigned colour = backgroundByte(a[4], f.depth) & ((1u << f.depth) - 1);
                for (i64 y = 0; y < f.height; ++y) {
                    for (i64 x = 0; x < f.width; ++x) {
                        if (x < x0 || x > x1 || y < y0 || y > y1) frame.set(x, y, colour);
                    }
                }
            }
        } else if (tag == 20) {
            // Whole bytes are flipped, including the unused bits at the end of a row.
            for (auto& byte : f.pixels) byte = static_cast<std::uint8_t>(~byte);
        } else if (tag == 0) {
            if (length < 1 || a[0] > 127) return false;
            if (length < 5) return false;
            Place p{};
            p.id = a[0];
            // Positions are a sign bit and a magnitude, not two's complement: flags 0xC0 with
            // bytes 10 and 4 give (-10, -4).
            p.x = (a[1] & 0x80) ? -i64{a[3]} : a[3];
            p.y = (a[1] & 0x40) ? -i64{a[4]} : a[4];
            p.mirrorH = a[1] & 0x20;
            p.mirrorV = a[1] & 0x10;
            p.clip = a[1] & 0x02;
            p.rotation = a[1] & 0x01;
            p.modeH = a[2] >> 6;
            p.modeV = (a[2] >> 4) & 3;
            p.transparency = a[2] & 15;
            // The optional bytes follow in a fixed order: horizontal factor, vertical factor,
            // angle, four clip corners. Each is there only when its mode or flag asks for it, so a
            // horizontal factor and an angle alone are bytes 5 and 6. Scale mode 3 takes its
            // factor byte too, although it draws unscaled.
            unsigned k = 5;
            auto take = [&](unsigned& value) {
                if (k >= length) return false;
                value = a[k++];
                return true;
            };
            unsigned value = 0;
            if (p.modeH != 0) {
                if (!take(value)) return false;
                p.factorH = value == 0 ? 256 : value;
            }
            if (p.modeV != 0) {
                if (!take(value)) return false;
                p.factorV = value == 0 ? 256 : value;
            }
            if (p.rotation && !take(p.angle)) return false;
            if (p.clip) {
                unsigned c[4];
                for (unsigned& e : c) {
                    if (!take(e)) return false;
                }
                p.cx0 = c[0], p.cy0 = c[1], p.cx1 = c[2], p.cy1 = c[3];
            }
            placeObject(f, p, objects[p.id]);
        }
        // The step uses the stated length, so unknown tags and surplus bytes are passed over.
        at += 2 + length;
    }
    return true;
}

}  // namespace kel::animengines::test
