#include "SvgStroke.h"

#include <algorithm>

#include "SvgArena.h"
#include "SvgMatrixMap.h"
#include "SvgRaster.h"
#include "SvgRenderer.h"

namespace kel::svg {

namespace {

constexpr SvgFixed kMergeDistance = 500;
constexpr SvgFixed kNoTurn = 572;
constexpr SvgFixed kKappa = 36195;
constexpr std::uint32_t kJoinPoints = 52;
constexpr std::uint32_t kCapArcPoints = 26;
constexpr std::uint32_t kPieceCapacity = 4 * kCapArcPoints + 8;

SvgFixed absFixed(SvgFixed v) {
    return v < 0 ? -v : v;
}

struct Vec {
    SvgFixed x, y;
};

// The unit direction (16.16) from a to b; (0, 0) for coincident points.
Vec unitDirection(SvgFixed ax, SvgFixed ay, SvgFixed bx, SvgFixed by) {
    std::int64_t dx = std::int64_t{bx} - ax;
    std::int64_t dy = std::int64_t{by} - ay;
    while (dx > 0x3FFFFFFF || dx < -0x3FFFFFFF || dy > 0x3FFFFFFF || dy < -0x3FFFFFFF) {
        dx /= 2;
        dy /= 2;
    }
    auto x = static_cast<SvgFixed>(dx);
    auto y = static_cast<SvgFixed>(dy);
    SvgFixed length = svgFixHypot(x, y);
    if (length == 0) return {0, 0};
    return {svgFixDiv(x, length), svgFixDiv(y, length)};
}

SvgFixed mulShift16(std::int64_t a, std::int64_t b) {
    return svgClampCoordinate((a * b) >> 16);
}

enum class Turn { Straight, Reversal, LeftOuter, RightOuter };
// The outline's edges: the left one is walked forwards, the right one backwards.
enum class Edge { Left, Right };

// One polygon being built for the rasteriser.
struct Piece {
    SvgFixed points[2 * kPieceCapacity];
    std::uint32_t count = 0;
    void add(std::int64_t x, std::int64_t y) {
        if (count == kPieceCapacity) return;
        points[2 * count] = svgClampCoordinate(x);
        points[2 * count + 1] = svgClampCoordinate(y);
        ++count;
    }
};

struct Stroker {
    SvgRenderer* renderer;
    SvgRasterizer* raster;
    SvgFixed h;
    bool mapped;  // points are in user space and are mapped when emitted

    // Every piece is emitted with the same winding, so their union is painted.
    void emit(const Piece& piece) {
        if (piece.count < 3) return;
        std::int64_t twiceArea = 0;
        std::int64_t x0 = piece.points[0], y0 = piece.points[1];
        for (std::uint32_t i = 1; i + 1 < piece.count; ++i) {
            std::int64_t ax = (piece.points[2 * i] - x0) >> 6, ay = (piece.points[2 * i + 1] - y0) >> 6;
            std::int64_t bx = (piece.points[2 * i + 2] - x0) >> 6, by = (piece.points[2 * i + 3] - y0) >> 6;
            twiceArea += ax * by - ay * bx;
        }
        if (twiceArea == 0) return;
        bool reverse = twiceArea < 0;
        for (std::uint32_t k = 0; k < piece.count; ++k) {
            std::uint32_t i = reverse ? piece.count - 1 - k : k;
            SvgFixed x = piece.points[2 * i], y = piece.points[2 * i + 1];
            if (mapped) svgRendererMapPoint(renderer, x, y, &x, &y);
            if (k == 0) {
                svgRasterMoveTo(raster, x, y);
            } else {
                svgRasterLineTo(raster, x, y);
            }
        }
    }

    void cubic(Piece& piece, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
               std::int64_t x2, std::int64_t y2, std::int64_t x3, std::int64_t y3, std::uint32_t capacity) {
        SvgFixed control[8] = {svgClampCoordinate(x0), svgClampCoordinate(y0), svgClampCoordinate(x1),
                               svgClampCoordinate(y1), svgClampCoordinate(x2), svgClampCoordinate(y2),
                               svgClampCoordinate(x3), svgClampCoordinate(y3)};
        SvgFixed out[2 * kJoinPoints];
        std::uint32_t n = svgFlattenCubic(renderer, control, out, capacity);
        for (std::uint32_t i = 1; i < n; ++i) piece.add(out[2 * i], out[2 * i + 1]);
    }

    // Half a circle around p from p + n through the tip p + t to p - n (t = n turned forward).
    void roundEnd(Piece& piece, std::int64_t px, std::int64_t py, Vec n) {
        std::int64_t tx = n.y, ty = -std::int64_t{n.x};
        std::int64_t kx = mulShift16(tx, kKappa), ky = mulShift16(ty, kKappa);
        std::int64_t knx = mulShift16(n.x, kKappa), kny = mulShift16(n.y, kKappa);
        piece.add(std::int64_t{px} + n.x, std::int64_t{py} + n.y);
        cubic(piece, px + std::int64_t{n.x}, py + std::int64_t{n.y}, px + n.x + kx, py + n.y + ky,
              px + tx + knx, py + ty + kny, px + tx, py + ty, kCapArcPoints);
        cubic(piece, px + tx, py + ty, px + tx - knx, py + ty - kny, px - n.x + kx, py - n.y + ky,
              px - std::int64_t{n.x}, py - std::int64_t{n.y}, kCapArcPoints);
    }

    // A cap at p whose outward normal side is n (n points to the + side of the last segment,
    // negated for the start).
    void cap(std::int64_t px, std::int64_t py, Vec n) {
        std::uint8_t kind = renderer->lineCap;
        if (kind == kCapButt) return;
        Piece piece;
        if (kind == kCapRound) {
            roundEnd(piece, px, py, n);
        } else {
            std::int64_t tx = n.y, ty = -std::int64_t{n.x};
            piece.add(std::int64_t{px} + n.x, std::int64_t{py} + n.y);
            piece.add(px + n.x + tx, py + n.y + ty);
            piece.add(px - n.x + tx, py - n.y + ty);
            piece.add(std::int64_t{px} - n.x, std::int64_t{py} - n.y);
        }
        emit(piece);
    }

    void dot(std::int64_t px, std::int64_t py) {
        Piece piece;
        if (renderer->lineCap == kCapRound) {
            roundEnd(piece, px, py, Vec{0, h});
            Piece other;
            roundEnd(other, px, py, Vec{0, -h});
            for (std::uint32_t i = 1; i < other.count; ++i)
                piece.add(other.points[2 * i], other.points[2 * i + 1]);
        } else if (renderer->lineCap == kCapSquare) {
            piece.add(std::int64_t{px} - h, std::int64_t{py} - h);
            piece.add(std::int64_t{px} + h, std::int64_t{py} - h);
            piece.add(std::int64_t{px} + h, std::int64_t{py} + h);
            piece.add(std::int64_t{px} - h, std::int64_t{py} + h);
        }
        emit(piece);
    }

    void segment(SvgFixed ax, SvgFixed ay, SvgFixed bx, SvgFixed by, Vec n) {
        Piece piece;
        piece.add(std::int64_t{ax} + n.x, std::int64_t{ay} + n.y);
        piece.add(std::int64_t{bx} + n.x, std::int64_t{by} + n.y);
        piece.add(std::int64_t{bx} - n.x, std::int64_t{by} - n.y);
        piece.add(std::int64_t{ax} - n.x, std::int64_t{ay} - n.y);
        emit(piece);
    }

    static Turn turnOf(Vec u1, Vec u2) {
        SvgFixed sine = mulShift16(u1.x, u2.y) - mulShift16(u1.y, u2.x);
        if (absFixed(sine) <= kNoTurn) {
            SvgFixed cosine = mulShift16(u1.x, u2.x) + mulShift16(u1.y, u2.y);
            return cosine > 0 ? Turn::Straight : Turn::Reversal;
        }
        return sine > 0 ? Turn::RightOuter : Turn::LeftOuter;
    }

    // The wedge filling the outer side of the turn at p from unit direction u1 to u2: the
    // piece p, p + n1, (miter point or arc), p + n2 with n1 and n2 the normals on that side.
    // Answers the kind of turn; the piece is built only for a true turn.
    Turn wedge(Piece& piece, std::int64_t px, std::int64_t py, Vec u1, Vec u2) {
        Turn turn = turnOf(u1, u2);
        if (turn == Turn::Straight || turn == Turn::Reversal) return turn;
        Vec n1{-svgFixMul(u1.y, h), svgFixMul(u1.x, h)};
        Vec n2{-svgFixMul(u2.y, h), svgFixMul(u2.x, h)};
        if (turn == Turn::RightOuter) {
            n1 = Vec{-n1.x, -n1.y};
            n2 = Vec{-n2.x, -n2.y};
        }
        // |u1 + u2| is twice the cosine of half the turn.
        SvgFixed q = svgFixHypot(u1.x + u2.x, u1.y + u2.y);
        piece.add(px, py);
        piece.add(std::int64_t{px} + n1.x, std::int64_t{py} + n1.y);
        std::uint8_t kind = renderer->lineJoin;
        if (kind == kJoinMiter && q > kNoTurn && svgFixMul(renderer->miterLimit, q) > 2 * kFixOne) {
            SvgFixed f = svgFixDiv(2 * kFixOne, svgFixMul(q, q));
            std::int64_t mx = (std::int64_t{n1.x} + n2.x) * f >> 16;
            std::int64_t my = (std::int64_t{n1.y} + n2.y) * f >> 16;
            piece.add(px + mx, py + my);
        } else if (kind == kJoinRound && q > kNoTurn) {
            SvgFixed c = q / 2;
            auto sn = svgFixSqrt(static_cast<std::uint32_t>(kFixOne - svgFixMul(c, c)));
            SvgFixed k = sn == 0 ? 0 : svgFixMulDiv(4 * (kFixOne - c), kFixOne, 3 * sn);
            // Handles run along the incoming direction at the start and against the outgoing one at the end.
            std::int64_t hk = svgFixMul(h, k);
            std::int64_t c1x = std::int64_t{px} + n1.x + mulShift16(u1.x, hk);
            std::int64_t c1y = std::int64_t{py} + n1.y + mulShift16(u1.y, hk);
            std::int64_t c2x = std::int64_t{px} + n2.x - mulShift16(u2.x, hk);
            std::int64_t c2y = std::int64_t{py} + n2.y - mulShift16(u2.y, hk);
            cubic(piece, std::int64_t{px} + n1.x, std::int64_t{py} + n1.y, c1x, c1y, c2x, c2y,
                  std::int64_t{px} + n2.x, std::int64_t{py} + n2.y, kJoinPoints);
        }
        piece.add(std::int64_t{px} + n2.x, std::int64_t{py} + n2.y);
        return turn;
    }

    // The join at p between unit directions u1 and u2 as a piece of its own.
    void join(std::int64_t px, std::int64_t py, Vec u1, Vec u2) {
        Piece piece;
        Turn turn = wedge(piece, px, py, u1, u2);
        if (turn == Turn::Straight) return;
        if (turn == Turn::Reversal) {
            // A reversal: a round join is half a circle round the turning point whatever the
            // caps are, the others add nothing.
            if (renderer->lineJoin == kJoinRound) {
                roundEnd(piece, px, py, Vec{-svgFixMul(u1.y, h), svgFixMul(u1.x, h)});
                emit(piece);
            }
            return;
        }
        emit(piece);
    }

    // The outline: points go to the rasteriser one contour at a time.
    void moveTo(std::int64_t x, std::int64_t y) {
        SvgFixed fx = svgClampCoordinate(x), fy = svgClampCoordinate(y);
        if (mapped) svgRendererMapPoint(renderer, fx, fy, &fx, &fy);
        svgRasterMoveTo(raster, fx, fy);
    }
    void lineTo(std::int64_t x, std::int64_t y) {
        SvgFixed fx = svgClampCoordinate(x), fy = svgClampCoordinate(y);
        if (mapped) svgRendererMapPoint(renderer, fx, fy, &fx, &fy);
        svgRasterLineTo(raster, fx, fy);
    }
    // Points first..last of a piece, backwards when first > last.
    void follow(const Piece& piece, std::int64_t first, std::int64_t last) {
        std::int64_t step = first <= last ? 1 : -1;
        for (std::int64_t i = first; i != last + step; i += step)
            lineTo(piece.points[2 * i], piece.points[2 * i + 1]);
    }

    // The outline's way round the corner at p: on the left edge from p + n(u1) to p + n(u2),
    // on the right edge from p - n(u2) back to p - n(u1), n being the left normal. The outer
    // side follows the join's wedge and the inner side goes through p, so the outline winds
    // like the union of the segments' quadrilaterals and the join pieces; a reversal's round
    // join is drawn on the left edge only, as the one cap it is.
    void corner(std::int64_t px, std::int64_t py, Vec u1, Vec u2, Vec n1, Vec n2, Edge edge) {
        Turn turn = turnOf(u1, u2);
        Turn outer = edge == Edge::Left ? Turn::LeftOuter : Turn::RightOuter;
        if (turn == outer) {
            Piece piece;
            wedge(piece, px, py, u1, u2);
            if (edge == Edge::Left) {
                follow(piece, 2, piece.count - 1);
            } else {
                follow(piece, std::int64_t{piece.count} - 2, 1);
            }
            return;
        }
        if (edge == Edge::Left) {
            if (turn == Turn::Straight) {
                lineTo(px + n2.x, py + n2.y);
                return;
            }
            if (turn == Turn::Reversal && renderer->lineJoin == kJoinRound) {
                Piece end;
                roundEnd(end, px, py, n1);
                follow(end, 1, end.count - 1);
            }
            lineTo(px, py);
            lineTo(px + n2.x, py + n2.y);
            return;
        }
        // Backwards along the right edge: from p - n(u2) to p - n(u1).
        if (turn == Turn::Straight) {
            lineTo(px - n1.x, py - n1.y);
            return;
        }
        lineTo(px, py);
        lineTo(px - n1.x, py - n1.y);
    }

    // A cap on the outline at p from p + n round to p - n, that last point left to the caller
    // (the start cap's is where the contour closes).
    void capOutline(std::int64_t px, std::int64_t py, Vec n) {
        std::uint8_t kind = renderer->lineCap;
        if (kind == kCapRound) {
            Piece piece;
            roundEnd(piece, px, py, n);
            follow(piece, 1, std::int64_t{piece.count} - 2);
        } else if (kind == kCapSquare) {
            std::int64_t tx = n.y, ty = -std::int64_t{n.x};
            lineTo(px + n.x + tx, py + n.y + ty);
            lineTo(px - n.x + tx, py - n.y + ty);
        }
    }
};

bool near(SvgFixed ax, SvgFixed ay, SvgFixed bx, SvgFixed by) {
    std::int64_t dx = std::int64_t{ax} - bx, dy = std::int64_t{ay} - by;
    return dx < kMergeDistance && dx > -kMergeDistance && dy < kMergeDistance && dy > -kMergeDistance;
}

void paintPiece(SvgRenderer* renderer, SvgRasterizer* raster) {
    if (renderer->paintOpacity == 255) {
        svgRasterFinish(raster, renderer->paintKind);
        svgRasterReset(raster);
    }
}

Vec leftNormal(Vec u, SvgFixed h) {
    return Vec{-svgFixMul(u.y, h), svgFixMul(u.x, h)};
}

// The plain stroke: one quadrilateral per segment, a wedge per corner and the caps, each a
// polygon of its own. normals[i] is the left normal of dirs[i] at the half width.
void strokePieces(Stroker& s, const SvgFixed* pts, std::uint32_t n, const Vec* dirs, const Vec* normals,
                  bool closed) {
    std::uint32_t segments = closed ? n : n - 1;
    for (std::uint32_t i = 0; i < segments; ++i) {
        std::uint32_t j = (i + 1) % n;
        s.segment(pts[2 * i], pts[2 * i + 1], pts[2 * j], pts[2 * j + 1], normals[i]);
    }
    for (std::uint32_t v = closed ? 0 : 1; v < (closed ? n : n - 1); ++v) {
        std::uint32_t in = v == 0 ? segments - 1 : v - 1;
        s.join(pts[2 * v], pts[2 * v + 1], dirs[in], dirs[v]);
    }
    if (!closed) {
        Vec end = normals[segments - 1];
        s.cap(pts[2 * (n - 1)], pts[2 * (n - 1) + 1], end);
        s.cap(pts[0], pts[1], Vec{-normals[0].x, -normals[0].y});
    }
}

// The same stroke as one outline: the left edge forwards, the end cap, the right edge
// backwards and the start cap (a closed subpath: its left and its right edge as two loops).
// Every pixel's coverage is gathered once instead of once per overlapping piece.
void strokeOutline(Stroker& s, const SvgFixed* pts, std::uint32_t n, const Vec* dirs, const Vec* normals,
                   bool closed) {
    std::uint32_t segments = closed ? n : n - 1;
    auto x = [&](std::uint32_t i) { return std::int64_t{pts[2 * (i % n)]}; };
    auto y = [&](std::uint32_t i) { return std::int64_t{pts[2 * (i % n) + 1]}; };
    s.moveTo(x(0) + normals[0].x, y(0) + normals[0].y);
    for (std::uint32_t i = 0; i < segments; ++i) {
        s.lineTo(x(i + 1) + normals[i].x, y(i + 1) + normals[i].y);
        if (closed || i + 1 < segments) {
            std::uint32_t j = (i + 1) % segments;
            s.corner(x(i + 1), y(i + 1), dirs[i], dirs[j], normals[i], normals[j], Edge::Left);
        }
    }
    Vec last = normals[segments - 1];
    if (closed) {
        s.moveTo(x(0) - last.x, y(0) - last.y);
    } else {
        s.capOutline(x(n - 1), y(n - 1), last);
        s.lineTo(x(n - 1) - last.x, y(n - 1) - last.y);
    }
    for (std::uint32_t i = segments; i-- > 0;) {
        s.lineTo(x(i) - normals[i].x, y(i) - normals[i].y);
        if (closed || i > 0) {
            std::uint32_t k = i == 0 ? segments - 1 : i - 1;
            s.corner(x(i), y(i), dirs[k], dirs[i], normals[k], normals[i], Edge::Right);
        }
    }
    if (!closed) s.capOutline(x(0), y(0), Vec{-normals[0].x, -normals[0].y});
}

void strokeThin(SvgRenderer* renderer, SvgRasterizer* raster, const SvgFixed* pts, std::uint32_t n,
                bool closed, SvgFixed half) {
    std::uint32_t segments = closed && n > 2 ? n : n - 1;
    for (std::uint32_t i = 0; i < segments; ++i) {
        std::uint32_t j = (i + 1) % n;
        SvgFixed ax = pts[2 * i], ay = pts[2 * i + 1], bx = pts[2 * j], by = pts[2 * j + 1];
        if (!renderer->nonScaling) {
            svgRendererMapPoint(renderer, ax, ay, &ax, &ay);
            svgRendererMapPoint(renderer, bx, by, &bx, &by);
        }
        std::int64_t dx = std::int64_t{bx} - ax, dy = std::int64_t{by} - ay;
        SvgFixed quad[8];
        if ((dy < 0 ? -dy : dy) < (dx < 0 ? -dx : dx)) {
            SvgFixed q[8] = {ax, svgClampCoordinate(std::int64_t{ay} - half),
                             bx, svgClampCoordinate(std::int64_t{by} - half),
                             bx, svgClampCoordinate(std::int64_t{by} + half),
                             ax, svgClampCoordinate(std::int64_t{ay} + half)};
            for (int k = 0; k < 8; ++k) quad[k] = q[k];
        } else {
            SvgFixed q[8] = {svgClampCoordinate(std::int64_t{ax} - half), ay,
                             svgClampCoordinate(std::int64_t{bx} - half), by,
                             svgClampCoordinate(std::int64_t{bx} + half), by,
                             svgClampCoordinate(std::int64_t{ax} + half), ay};
            for (int k = 0; k < 8; ++k) quad[k] = q[k];
        }
        svgRasterPolygon(raster, quad, 4);
        paintPiece(renderer, raster);
    }
}

}  // namespace

std::uint32_t svgFlattenCubic(const SvgRenderer* renderer, const SvgFixed control[8], SvgFixed* out,
                              std::uint32_t capacity) {
    SvgFixed device[8];
    svgMatrixMapPoints(&renderer->transform, control, device, 4);
    SvgFixed minX = device[0], maxX = device[0], minY = device[1], maxY = device[1];
    for (int i = 1; i < 4; ++i) {
        if (device[2 * i] < minX) minX = device[2 * i];
        if (device[2 * i] > maxX) maxX = device[2 * i];
        if (device[2 * i + 1] < minY) minY = device[2 * i + 1];
        if (device[2 * i + 1] > maxY) maxY = device[2 * i + 1];
    }
    std::int64_t extent = ((std::int64_t{maxX} - minX + std::int64_t{maxY} - minY) >> 16) / 5;
    // Enough chords to stay within a tenth of a pixel of the curve: uniform steps of 1/m miss
    // it by at most |B''| / (8 m^2), and |B''| is at most 6 times the larger second difference.
    std::int64_t bend = 0;
    for (int i = 0; i < 2; ++i) {
        const std::int64_t dx =
            std::int64_t{device[2 * i]} - 2 * std::int64_t{device[2 * i + 2]} + device[2 * i + 4];
        const std::int64_t dy =
            std::int64_t{device[2 * i + 1]} - 2 * std::int64_t{device[2 * i + 3]} + device[2 * i + 5];
        const std::int64_t d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
        if (d > bend) bend = d;
    }
    // m = sqrt(7.5 x bend in pixels) = sqrt(7.5 x bend) / 256.
    const std::uint64_t square = static_cast<std::uint64_t>(bend) * 15 / 2;
    std::uint64_t root = 0;
    for (std::uint64_t bit = std::uint64_t{1} << 31; bit != 0; bit >>= 1)
        if ((root + bit) * (root + bit) <= square) root += bit;
    const std::int64_t chords = static_cast<std::int64_t>(root / 256) + 2;
    if (chords > extent) extent = chords;
    std::uint32_t n = extent > 0xFFFF ? 0xFFFFu : static_cast<std::uint32_t>(extent);
    if (n < 5) n = 5;
    if (n > capacity) n = capacity;
    if (n < 2) return 0;
    // Exact evaluation at t = i / m: the Bernstein weights are integers over m^3.
    std::int64_t m = n - 1;
    std::int64_t m3 = m * m * m;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::int64_t t = i, s = m - t;
        std::int64_t w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
        for (int axis = 0; axis < 2; ++axis) {
            std::int64_t sum =
                w0 * control[axis] + w1 * control[2 + axis] + w2 * control[4 + axis] + w3 * control[6 + axis];
            std::int64_t v = sum >= 0 ? (sum + m3 / 2) / m3 : -((-sum + m3 / 2) / m3);
            out[2 * i + axis] = static_cast<SvgFixed>(v);
        }
    }
    out[0] = control[0];
    out[1] = control[1];
    out[2 * (n - 1)] = control[6];
    out[2 * (n - 1) + 1] = control[7];
    return n;
}

void svgStrokePolyline(SvgRenderer* renderer, SvgRasterizer* raster, const SvgFixed* points,
                       std::uint32_t count, bool closed) {
    if (count == 0 || raster->outOfMemory) return;
    auto* pts = static_cast<SvgFixed*>(svgArenaAlloc(raster->arena, std::int64_t{count} * 8));
    if (pts == nullptr) {
        raster->outOfMemory = 1;
        return;
    }
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        SvgFixed x = points[2 * i], y = points[2 * i + 1];
        if (n > 0 && near(x, y, pts[2 * n - 2], pts[2 * n - 1])) continue;
        pts[2 * n] = x;
        pts[2 * n + 1] = y;
        ++n;
    }
    if (closed && n >= 3 && near(pts[2 * n - 2], pts[2 * n - 1], pts[0], pts[1])) --n;
    if (closed && n < 3) closed = false;

    SvgFixed width = renderer->strokeWidth;
    SvgFixed wx = renderer->nonScaling ? width : svgRendererMapLengthX(renderer, width);
    SvgFixed wy = renderer->nonScaling ? width : svgRendererMapLengthY(renderer, width);
    if (wx <= kFixOne && wy <= kFixOne) {
        SvgFixed w = static_cast<SvgFixed>((std::int64_t{wx} + wy) / 2);
        if (w < kFixOne / 4) w = kFixOne / 4;
        if (n >= 2) strokeThin(renderer, raster, pts, n, closed, w / 2);
        svgArenaFree(raster->arena, pts);
        return;
    }

    Stroker s{renderer, raster, width / 2, !renderer->nonScaling};
    if (n == 1) {
        s.dot(pts[0], pts[1]);
    } else {
        std::uint32_t segments = closed ? n : n - 1;
        // Each segment's unit direction, then its left normal at the half width.
        auto* dirs = static_cast<Vec*>(svgArenaAlloc(raster->arena, std::int64_t{segments} * 16));
        if (dirs == nullptr) {
            raster->outOfMemory = 1;
            svgArenaFree(raster->arena, pts);
            return;
        }
        Vec* normals = dirs + segments;
        for (std::uint32_t i = 0; i < segments; ++i) {
            std::uint32_t j = (i + 1) % n;
            dirs[i] = unitDirection(pts[2 * i], pts[2 * i + 1], pts[2 * j], pts[2 * j + 1]);
            normals[i] = leftNormal(dirs[i], s.h);
        }
        if (raster->plainPaths) {
            strokePieces(s, pts, n, dirs, normals, closed);
        } else {
            strokeOutline(s, pts, n, dirs, normals, closed);
        }
        svgArenaFree(raster->arena, dirs);
    }
    svgArenaFree(raster->arena, pts);
    paintPiece(renderer, raster);
}

namespace {

struct DashWalk {
    SvgRenderer* renderer;
    SvgRasterizer* raster;
    SvgFixed* buffer;
    std::uint32_t capacity;
    std::uint32_t collected = 0;
    std::uint32_t dashes = 0;

    void collect(SvgFixed x, SvgFixed y) {
        if (collected == capacity) return;
        buffer[2 * collected] = x;
        buffer[2 * collected + 1] = y;
        ++collected;
    }
    void flush() {
        if (collected > 0) svgStrokePolyline(renderer, raster, buffer, collected, false);
        collected = 0;
        ++dashes;
    }
};

SvgFixed segmentLength(const SvgFixed* a, const SvgFixed* b) {
    std::int64_t dx = std::int64_t{b[0]} - a[0], dy = std::int64_t{b[1]} - a[1];
    int shift = 0;
    while (dx > 0x3FFFFFFF || dx < -0x3FFFFFFF || dy > 0x3FFFFFFF || dy < -0x3FFFFFFF) {
        dx /= 2;
        dy /= 2;
        ++shift;
    }
    std::int64_t length = std::int64_t{svgFixHypot(static_cast<SvgFixed>(dx), static_cast<SvgFixed>(dy))}
                          << shift;
    return length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SvgFixed>(length);
}

void pointAt(const SvgFixed* a, const SvgFixed* b, SvgFixed along, SvgFixed length, SvgFixed* x,
             SvgFixed* y) {
    *x = svgClampCoordinate(a[0] + (std::int64_t{b[0]} - a[0]) * along / length);
    *y = svgClampCoordinate(a[1] + (std::int64_t{b[1]} - a[1]) * along / length);
}

}  // namespace

void svgStrokeSubpath(SvgRenderer* renderer, SvgRasterizer* raster, const SvgFixed* points,
                      std::uint32_t count, bool closed) {
    if (count < 2 || raster->outOfMemory) return;
    const SvgFixed* pts = points;
    SvgFixed* mapped = nullptr;
    if (renderer->nonScaling) {
        mapped = static_cast<SvgFixed*>(svgArenaAlloc(raster->arena, std::int64_t{count} * 8));
        if (mapped == nullptr) {
            raster->outOfMemory = 1;
            return;
        }
        svgRendererMapPoints(renderer, points, mapped, count);
        pts = mapped;
    }
    const SvgFixed* dashes = renderer->dashes;
    std::uint32_t dashCount = dashes != nullptr ? renderer->dashCount : 0;
    std::int64_t dashSum = 0, gapSum = 0;
    bool negative = false;
    for (std::uint32_t i = 0; i < dashCount; ++i) {
        if (dashes[i] < 0) negative = true;
        if (dashCount % 2 != 0) {
            dashSum += dashes[i];
            gapSum += dashes[i];
        } else if (i % 2 == 0) {
            dashSum += dashes[i];
        } else {
            gapSum += dashes[i];
        }
    }
    if (dashCount == 0 || negative || gapSum == 0) {
        svgStrokePolyline(renderer, raster, pts, count, closed);
        svgArenaFree(raster->arena, mapped);
        return;
    }
    if (dashSum == 0 && renderer->lineCap != kCapRound) {
        svgArenaFree(raster->arena, mapped);
        return;
    }
    // A dash may wrap past the start of a closed subpath through every vertex again.
    std::uint32_t capacity = 2 * count + 4;
    auto* buffer = static_cast<SvgFixed*>(svgArenaAlloc(raster->arena, std::int64_t{capacity} * 8));
    if (buffer == nullptr) {
        svgArenaFree(raster->arena, mapped);
        return;
    }
    DashWalk walk{renderer, raster, buffer, capacity};

    // The offset, reduced into one cycle of the pattern (two passes of an odd-sized array).
    std::int64_t cycle = dashSum + gapSum;
    if (dashCount % 2 != 0) cycle = dashSum * 2;
    std::int64_t offset = renderer->dashOffset % cycle;
    if (offset < 0) offset += cycle;
    std::uint32_t index = 0;
    bool inDash = true;
    while (offset > 0 && dashes[index] < offset) {
        offset -= dashes[index];
        index = (index + 1) % dashCount;
        inDash = !inDash;
    }
    std::int64_t remaining = dashes[index] - offset;
    // How far the subpath starts in a dash: a dash still running at the end of a closed subpath
    // joins that one and goes no further.
    const std::int64_t startDash = inDash ? remaining : 0;

    std::uint32_t segments = closed ? count : count - 1;
    if (inDash) walk.collect(pts[0], pts[1]);
    for (std::uint32_t i = 0; i < segments; ++i) {
        const SvgFixed* a = &pts[2 * i];
        const SvgFixed* b = &pts[2 * ((i + 1) % count)];
        SvgFixed length = segmentLength(a, b);
        std::int64_t along = 0;
        while (length > 0 && remaining <= length - along) {
            along += remaining;
            SvgFixed x, y;
            pointAt(a, b, static_cast<SvgFixed>(along), length, &x, &y);
            if (inDash) {
                walk.collect(x, y);
                walk.flush();
            }
            index = (index + 1) % dashCount;
            remaining = dashes[index];
            inDash = !inDash;
            if (inDash) walk.collect(x, y);
            if (walk.dashes >= kStrokeMaxDashes) {
                // Too fine a pattern: the rest of the subpath is stroked whole.
                walk.collected = 0;
                walk.collect(x, y);
                for (std::uint32_t k = i + 1; k <= segments; ++k)
                    walk.collect(pts[2 * (k % count)], pts[2 * (k % count) + 1]);
                walk.flush();
                svgArenaFree(raster->arena, buffer);
                svgArenaFree(raster->arena, mapped);
                return;
            }
        }
        remaining -= length - along;
        if (inDash) walk.collect(b[0], b[1]);
    }
    if (inDash && closed) remaining = std::min(remaining, startDash);
    if (inDash && closed && remaining > 0) {
        // The dash running at the end continues into the one at the start of the subpath.
        for (std::uint32_t i = 0; i < segments && remaining > 0; ++i) {
            const SvgFixed* a = &pts[2 * i];
            const SvgFixed* b = &pts[2 * ((i + 1) % count)];
            SvgFixed length = segmentLength(a, b);
            if (remaining <= length) {
                SvgFixed x, y;
                pointAt(a, b, static_cast<SvgFixed>(remaining), length, &x, &y);
                walk.collect(x, y);
                remaining = 0;
            } else {
                remaining -= length;
                walk.collect(b[0], b[1]);
            }
        }
    }
    if (inDash) walk.flush();
    svgArenaFree(raster->arena, buffer);
    svgArenaFree(raster->arena, mapped);
}

}  // namespace kel::svg
