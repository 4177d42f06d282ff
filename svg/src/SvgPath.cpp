/*
 * Turns path commands and basic shapes into lists of absolute 16.16 segments, then flattens, draws
 * and measures them. Commands are appended one at a time through a cursor that carries the current
 * point, the subpath start and the last control point. Drawing runs from segments to an outline of
 * polylines in user space, then through the renderer's point mapping into a rasterizer, the fill
 * before the stroke. Shapes other than polygons build a temporary path and take the same route.
 * The length and spline functions walk the segments directly, flattening curves as they go. Memory
 * comes from an arena, and segments and polylines own their point buffers.
 */
#include "SvgPath.h"

#include <cstring>
#include <initializer_list>

#include "SvgArena.h"
#include "SvgMatrixMap.h"
#include "SvgRaster.h"
#include "SvgRenderer.h"
#include "SvgStroke.h"

namespace kel::svg {

namespace {

// As a 16.16 value, 36195 / 65536 is about 0.5523. Multiplied by a radius it gives the distance
// from a quarter arc's end to its control point, so a radius of 10 gives about 5.523.
constexpr SvgFixed kCircle = 36195;  // the cubic circle constant, 0.5523
// Capacity, in points, of the stack buffers that receive one flattened curve. The buffers hold two
// values per point, so they are declared with twice this size.
constexpr std::uint32_t kCurvePoints = 40;
// The largest step count that a segment's 16-bit count field can hold.
constexpr std::uint32_t kMaxSteps = 0xFFFF;

// Adds in unsigned arithmetic because signed overflow is undefined. A sum past the range wraps, so
// 0x7FFFFFFF + 1 becomes the most negative value, whereas svgClampCoordinate is used where a
// result must saturate instead.
SvgFixed wrapAdd(SvgFixed a, SvgFixed b) {
    return static_cast<SvgFixed>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Ties a command letter to the amount of input one repetition consumes and to the segment kind it
// is stored as. Input and stored sizes differ: H reads one number but stores a whole point.
struct CommandShape {
    char upper;
    std::uint32_t numbers;  // per step
    std::int32_t kind;
};

// H and V are stored as lines, and S, Q and T as full cubics, so later stages handle four segment
// kinds only. Z reads no numbers, which svgPathAddCommand treats as a single step.
constexpr CommandShape kCommands[] = {
    {'M', 2, kSegmentMove},  {'L', 2, kSegmentLine},  {'H', 1, kSegmentLine},
    {'V', 1, kSegmentLine},  {'C', 6, kSegmentCubic}, {'S', 4, kSegmentCubic},
    {'Q', 4, kSegmentCubic}, {'T', 2, kSegmentCubic}, {'Z', 0, kSegmentClose},
};

// Folds ASCII lower case to upper case before the lookup; the caller works out from the original
// letter whether the command is relative. A letter missing from the table, such as A, gives null.
const CommandShape* shapeOf(char letter) {
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
    for (const auto& shape : kCommands)
        if (shape.upper == upper) return &shape;
    return nullptr;
}

// (current + 2 (q - current) / 3) and so on, divided on the 16.16 values toward zero.
SvgFixed thirdOf(std::int64_t v) {
    return svgClampCoordinate(v / 3);
}

}  // namespace

// A cubic step holds two control points and an end point, six values; any other step holds one
// point, two values. Four cubics therefore take 24 values. A close also stores a point, the
// subpath start, so walkers can read an end point from every kind.
std::uint32_t svgPathSegmentValues(const SvgPathSegment* segment) {
    return segment->kind == kSegmentCubic ? std::uint32_t{segment->count} * 6
                                          : std::uint32_t{segment->count} * 2;
}

std::uint32_t svgPathSegmentCount(const SvgPath* path) {
    return path == nullptr ? 0 : path->segments.length;
}

const SvgPathSegment* svgPathSegmentAt(const SvgPath* path, std::uint32_t index) {
    return static_cast<const SvgPathSegment*>(svgArrayAt(&path->segments, index));
}

// Appends a segment and returns its point buffer for the caller to fill at once, as the segment is
// already part of the path. The path owns the buffer until svgPathClear. Null means a count
// outside 1 to 65535 or no memory, and the path then has no new segment.
SvgFixed* svgPathAddSegment(SvgArena* arena, SvgPath* path, std::int32_t kind, std::uint32_t count) {
    if (count == 0 || count > kMaxSteps) return nullptr;
    // A zeroed SvgPath is a valid empty path: its array is set up at the first append.
    // svgPathClear returns the path to that state, so it can be filled again.
    if (path->segments.elementSize == 0) svgArrayInit(arena, &path->segments, sizeof(SvgPathSegment));
    SvgPathSegment segment{kind, static_cast<std::uint16_t>(count), nullptr};
    std::int64_t values = svgPathSegmentValues(&segment);
    segment.points = static_cast<SvgFixed*>(svgArenaAlloc(arena, values * 4));
    if (segment.points == nullptr) return nullptr;
    if (svgArrayAppend(&path->segments, &segment) == SVG_NO_INDEX) {
        svgArenaFree(arena, segment.points);
        return nullptr;
    }
    return segment.points;
}

// Converts one command with all its repetitions into one segment of absolute coordinates and moves
// the cursor to its end. The letter, order, count and allocation checks come before the first
// cursor write, so a failed call leaves the cursor as it was.
int svgPathAddCommand(SvgArena* arena, SvgPath* path, char letter, std::uint32_t count,
                      const SvgFixed* values, SvgPathCursor* cursor) {
    const CommandShape* shape = shapeOf(letter);
    if (shape == nullptr) return kPathBadValue;
    bool relative = letter >= 'a' && letter <= 'z';
    bool move = shape->upper == 'M';
    // A path must open with a move; until one is stored there is no current point to draw from.
    if (!move && svgPathSegmentCount(path) == 0) return kPathBadValue;
    std::uint32_t steps = 1;
    if (shape->numbers != 0) {
        // Integer division drops an incomplete last repetition: five numbers after L make two
        // points and the fifth is ignored. Fewer numbers than one repetition needs is an error.
        steps = count / shape->numbers;
        if (steps == 0) return kPathBadValue;
    }
    // The segment's count is 16 bits wide: a longer command would wrap it.
    if (steps > kMaxSteps) return kPathBadValue;
    SvgFixed* out = svgPathAddSegment(arena, path, shape->kind, steps);
    if (out == nullptr) return kPathNoMemory;
    SvgPathCursor& c = *cursor;
    if (move) c.family = SvgControlFamily::None;
    const SvgFixed* v = values;
    for (std::uint32_t step = 0; step < steps; ++step, v += shape->numbers) {
        // Relative coordinates are taken from the cursor at each step, not once per command. From
        // (10, 10), "l 5 0 5 0" gives (15, 10) and then (20, 10).
        SvgFixed bx = relative ? c.x : 0;
        SvgFixed by = relative ? c.y : 0;
        switch (shape->upper) {
            case 'M':
            case 'L':
                c.x = wrapAdd(bx, v[0]);
                c.y = wrapAdd(by, v[1]);
                // Only the first pair of a move sets the subpath start, the point Z returns to.
                // The further pairs are implicit lines kept in the same move segment.
                if (move && step == 0) {
                    c.startX = c.x;
                    c.startY = c.y;
                }
                out[2 * step] = c.x;
                out[2 * step + 1] = c.y;
                break;
            case 'H':
                c.x = wrapAdd(bx, v[0]);
                out[2 * step] = c.x;
                out[2 * step + 1] = c.y;
                break;
            case 'V':
                c.y = wrapAdd(by, v[0]);
                out[2 * step] = c.x;
                out[2 * step + 1] = c.y;
                break;
            case 'Z':
                c.x = c.startX;
                c.y = c.startY;
                out[0] = c.x;
                out[1] = c.y;
                break;
            default: {
                SvgFixed* p = out + 6 * step;
                bool quadratic = shape->upper == 'Q' || shape->upper == 'T';
                bool reflect = shape->upper == 'S' || shape->upper == 'T';
                SvgControlFamily wanted = quadratic ? SvgControlFamily::Quadratic : SvgControlFamily::Cubic;
                SvgFixed firstX = c.x, firstY = c.y;
                const SvgFixed* rest = v;
                // S and T take their first control point by mirroring the previous one through the
                // current point: at (10, 0) with the last control at (8, 3) it becomes (12, -3).
                // If the previous curve was of the other family, or there was none, the current
                // point itself serves.
                if (reflect) {
                    if (c.family == wanted) {
                        firstX = svgClampCoordinate(2 * std::int64_t{c.x} - c.controlX);
                        firstY = svgClampCoordinate(2 * std::int64_t{c.y} - c.controlY);
                    }
                } else {
                    firstX = wrapAdd(bx, v[0]);
                    firstY = wrapAdd(by, v[1]);
                    rest = v + 2;
                }
                if (!quadratic) {
                    SvgFixed secondX = wrapAdd(bx, rest[0]);
                    SvgFixed secondY = wrapAdd(by, rest[1]);
                    SvgFixed endX = wrapAdd(bx, rest[2]);
                    SvgFixed endY = wrapAdd(by, rest[3]);
                    p[0] = firstX;
                    p[1] = firstY;
                    p[2] = secondX;
                    p[3] = secondY;
                    p[4] = endX;
                    p[5] = endY;
                    // The second control point is kept for a following S to mirror; the quadratic
                    // branch keeps its single original control point for T, not the converted
                    // cubic ones.
                    c.controlX = secondX;
                    c.controlY = secondY;
                    c.x = endX;
                    c.y = endY;
                } else {
                    SvgFixed endX = wrapAdd(bx, rest[0]);
                    SvgFixed endY = wrapAdd(by, rest[1]);
                    // Raises the quadratic to an equal cubic. The first control lies two thirds of
                    // the way from the current point to the quadratic one, and the second is the
                    // first plus a third of the whole chord. From (0, 0) with control (3, 3) and
                    // end (6, 0) this gives (2, 2) and (4, 2). The cursor must still hold the
                    // start point here, so it is moved only afterwards.
                    SvgFixed c1x =
                        svgClampCoordinate(c.x + std::int64_t{thirdOf(2 * (std::int64_t{firstX} - c.x))});
                    SvgFixed c1y =
                        svgClampCoordinate(c.y + std::int64_t{thirdOf(2 * (std::int64_t{firstY} - c.y))});
                    p[0] = c1x;
                    p[1] = c1y;
                    p[2] = svgClampCoordinate(c1x + std::int64_t{thirdOf(std::int64_t{endX} - c.x)});
                    p[3] = svgClampCoordinate(c1y + std::int64_t{thirdOf(std::int64_t{endY} - c.y)});
                    p[4] = endX;
                    p[5] = endY;
                    c.controlX = firstX;
                    c.controlY = firstY;
                    c.x = endX;
                    c.y = endY;
                }
                c.family = wanted;
                break;
            }
        }
    }
    // After a move, line or close there is no control point to mirror, so a following S or T
    // starts from the current point.
    if (shape->kind != kSegmentCubic) c.family = SvgControlFamily::None;
    return kPathOk;
}

// Deep copy that replaces what the target held, returning the number of segments. Zero means
// either an empty source or no memory, and the target is empty in both cases. The two paths must
// be different objects, as clearing the target first would also empty the source.
std::uint32_t svgPathCopy(SvgArena* arena, SvgPath* to, const SvgPath* from) {
    svgPathClear(arena, to);
    std::uint32_t n = svgPathSegmentCount(from);
    for (std::uint32_t i = 0; i < n; ++i) {
        const SvgPathSegment* s = svgPathSegmentAt(from, i);
        SvgFixed* points = svgPathAddSegment(arena, to, s->kind, s->count);
        if (points == nullptr) {
            svgPathClear(arena, to);
            return 0;
        }
        std::memcpy(points, s->points, std::size_t{svgPathSegmentValues(s)} * 4);
    }
    return n;
}

// Frees each segment's points before the array that holds the pointers to them, then zeroes the
// array so that the path can be reused or cleared again.
void svgPathClear(SvgArena* arena, SvgPath* path) {
    std::uint32_t n = svgPathSegmentCount(path);
    for (std::uint32_t i = 0; i < n; ++i)
        svgArenaFree(arena, static_cast<SvgPathSegment*>(svgArrayAt(&path->segments, i))->points);
    svgArenaFree(arena, path->segments.data);
    path->segments = SvgArray{};
}

// Compares segment kinds and counts but no coordinates; when it returns true for two paths, their
// values pair up one to one. Two null pointers match, while a null and an empty path do not.
bool svgPathSameShape(const SvgPath* p, const SvgPath* q) {
    if (p == nullptr || q == nullptr) return p == q;
    std::uint32_t n = svgPathSegmentCount(p);
    if (n != svgPathSegmentCount(q)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const SvgPathSegment* a = svgPathSegmentAt(p, i);
        const SvgPathSegment* b = svgPathSegmentAt(q, i);
        if (a->kind != b->kind || a->count != b->count) return false;
    }
    return true;
}

// Outlines.

SvgOutline* svgOutlineNew(SvgRenderer* renderer) {
    auto* outline = static_cast<SvgOutline*>(svgArenaAlloc(renderer->arena, sizeof(SvgOutline)));
    if (outline == nullptr) return nullptr;
    svgArrayInit(renderer->arena, &outline->polylines, sizeof(SvgPolyline));
    // Starts the box inverted, so the first point added replaces all four limits without a special
    // case.
    outline->box[0] = outline->box[1] = kBoxEmptyLow;
    outline->box[2] = outline->box[3] = kBoxEmptyHigh;
    return outline;
}

// Grows the outline's box, then appends the points to the last polyline, or to a fresh one for a
// new subpath. False means no memory or too many points; callers then skip drawing and free the
// outline.
bool svgOutlineAdd(SvgRenderer* renderer, SvgOutline* outline, const SvgFixed* points, std::uint32_t count,
                   bool closed, bool newSubpath) {
    for (std::uint32_t i = 0; i < count; ++i) {
        SvgFixed x = points[2 * i], y = points[2 * i + 1];
        if (x < outline->box[0]) outline->box[0] = x;
        if (y < outline->box[1]) outline->box[1] = y;
        if (x > outline->box[2]) outline->box[2] = x;
        if (y > outline->box[3]) outline->box[3] = y;
    }
    // When only bounds are collected, the outline's box so far is handed to the renderer and no
    // points are stored. The outline then has no polylines, and svgOutlineDraw stops before
    // painting.
    if (renderer->collectBounds) {
        for (int i = 0; i < 4; ++i) renderer->bounds[i] = outline->box[i];
        return true;
    }
    SvgArray& lines = outline->polylines;
    if (newSubpath || lines.length == 0) {
        SvgPolyline fresh{nullptr, 0, 0, 0};
        if (svgArrayAppend(&lines, &fresh) == SVG_NO_INDEX) return false;
    }
    auto* line = static_cast<SvgPolyline*>(svgArrayAt(&lines, lines.length - 1));
    std::uint64_t needed = std::uint64_t{line->count} + count;
    // Keeps the doubled index and the doubled capacity within 32 bits: the capacity can reach at
    // most 0x10000000 points.
    if (needed > 0x0FFFFFFF) return false;
    if (needed > line->capacity) {
        // Capacity starts at 16 points and doubles, so 40 needed points give 64. The old points
        // are copied before their buffer is released, and a failed allocation leaves the polyline
        // intact.
        std::uint64_t capacity = line->capacity == 0 ? 16 : line->capacity;
        while (capacity < needed) capacity *= 2;
        auto* grown =
            static_cast<SvgFixed*>(svgArenaAlloc(renderer->arena, static_cast<std::int64_t>(capacity) * 8));
        if (grown == nullptr) return false;
        if (line->count != 0) std::memcpy(grown, line->points, std::size_t{line->count} * 8);
        svgArenaFree(renderer->arena, line->points);
        line->points = grown;
        line->capacity = static_cast<std::uint32_t>(capacity);
    }
    if (count != 0) std::memcpy(line->points + 2 * line->count, points, std::size_t{count} * 8);
    line->count += count;
    if (closed) line->closed = 1;
    return true;
}

void svgOutlineFree(SvgRenderer* renderer, SvgOutline* outline) {
    if (outline == nullptr) return;
    for (std::uint32_t i = 0; i < outline->polylines.length; ++i)
        svgArenaFree(renderer->arena, static_cast<SvgPolyline*>(svgArrayAt(&outline->polylines, i))->points);
    svgArenaFree(renderer->arena, outline->polylines.data);
    svgArenaFree(renderer->arena, outline);
}

namespace {

// False when the fill is sure to paint nothing and no one asks for its box: every device point
// shares one x or one y. The points are mapped as the fill would map them, so a saturated one
// stops the frame all the same.
bool encloses(SvgRenderer* renderer, const SvgArray& lines) {
    // A nonzero measure setting wants the fill to run even when it would cover nothing, so the
    // shortcut is off.
    if (renderer->measure != 0) return true;
    bool first = true;
    SvgFixed x0 = 0, y0 = 0;
    bool sameX = true, sameY = true;
    for (std::uint32_t i = 0; i < lines.length; ++i) {
        const auto* line = static_cast<const SvgPolyline*>(svgArrayAt(&lines, i));
        for (std::uint32_t k = 0; k < line->count; ++k) {
            SvgFixed x, y;
            svgRendererMapPoint(renderer, line->points[2 * k], line->points[2 * k + 1], &x, &y);
            if (first) {
                x0 = x;
                y0 = y;
                first = false;
                continue;
            }
            sameX = sameX && x == x0;
            sameY = sameY && y == y0;
            // The test is conservative: it stops at the first proof that the points vary in both x
            // and y. A diagonal line therefore counts as enclosing and goes on to the rasterizer,
            // though it has no area.
            if (!sameX && !sameY) return true;
        }
    }
    return false;
}

}  // namespace

// Records the device box if wanted, rejects shapes outside the clip, then handles the fill and
// after it the stroke, each with its own rasterizer. The outline stays the caller's to free.
void svgOutlineDraw(SvgRenderer* renderer, SvgOutline* outline) {
    if (renderer->wantDeviceBox) {
        SvgBox& box = renderer->shapeBox;
        svgRendererDeviceBox(renderer, outline->box[0], outline->box[1], outline->box[2], outline->box[3],
                             &box, true);
        if (renderer->boxOnly) return;
        // An empty box, or one wholly beyond a clip edge, ends the work before any rasterizer is
        // created. The comparisons are strict, so a box that just touches the clip goes on.
        if (box.x0 == kBoxEmptyLow || box.x1 < renderer->clip[0] || box.x0 > renderer->clip[2] ||
            box.y1 < renderer->clip[1] || box.y0 > renderer->clip[3])
            return;
    }
    SvgArray& lines = outline->polylines;
    if (lines.length == 0) return;
    if (renderer->fillKind != kPaintNone && !encloses(renderer, lines)) {
        // Nothing to fill (points all on one vertical or horizontal line): its edges would only
        // cancel in every cell they touch.
    } else if (renderer->fillKind != kPaintNone) {
        SvgRasterizer* raster = svgRasterCreate(renderer->arena, renderer);
        if (raster == nullptr) return;
        if (renderer->evenOdd) raster->flags |= kRasterEvenOdd;
        svgRendererSelectFill(renderer);
        // Each polyline becomes its own contour, begun by a move at its first point. The loop ends
        // early once the rasterizer has run out of memory.
        for (std::uint32_t i = 0; i < lines.length && !raster->outOfMemory; ++i) {
            const auto* line = static_cast<const SvgPolyline*>(svgArrayAt(&lines, i));
            for (std::uint32_t k = 0; k < line->count; ++k) {
                SvgFixed x, y;
                svgRendererMapPoint(renderer, line->points[2 * k], line->points[2 * k + 1], &x, &y);
                if (k == 0) {
                    svgRasterMoveTo(raster, x, y);
                } else {
                    svgRasterLineTo(raster, x, y);
                }
            }
        }
        svgRasterFinish(raster, renderer->fillKind);
        svgRasterDestroy(raster);
    }
    if (renderer->strokeKind != kPaintNone && renderer->strokeWidth > 0) {
        SvgRasterizer* raster = svgRasterCreate(renderer->arena, renderer);
        if (raster == nullptr) return;
        svgRendererSelectStroke(renderer);
        for (std::uint32_t i = 0; i < lines.length && !raster->outOfMemory; ++i) {
            const auto* line = static_cast<const SvgPolyline*>(svgArrayAt(&lines, i));
            // The stroker gets the points unmapped, in user space, together with the closed flag.
            svgStrokeSubpath(renderer, raster, line->points, line->count, line->closed != 0);
        }
        if (renderer->strokeOpacity != 255) svgRasterFinish(raster, renderer->strokeKind);
        svgRasterDestroy(raster);
    }
}

namespace {

// Calls visit(points, count, closed, newSubpath) for every piece of the flattened path.
template <typename Visit>
bool flattenPath(SvgRenderer* renderer, const SvgPath* path, Visit&& visit) {
    std::uint32_t n = svgPathSegmentCount(path);
    SvgFixed lastX = 0, lastY = 0, startX = 0, startY = 0;
    bool afterClose = false;
    // Holds one curve at a time; each visit must consume or copy the points before the next curve
    // overwrites them.
    SvgFixed curve[2 * kCurvePoints];
    // Drawing on after a close starts a new subpath at the subpath start.
    auto reopen = [&]() {
        if (!afterClose) return true;
        afterClose = false;
        SvgFixed start[2] = {startX, startY};
        return visit(start, 1, false, true);
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        const SvgPathSegment* s = svgPathSegmentAt(path, i);
        switch (s->kind) {
            case kSegmentMove:
                // A move's points go out in one piece as a new subpath, including its implicit
                // lines. Only the first one becomes the point that a later reopening starts from.
                if (!visit(s->points, s->count, false, true)) return false;
                startX = s->points[0];
                startY = s->points[1];
                afterClose = false;
                break;
            case kSegmentLine:
                if (!reopen()) return false;
                if (!visit(s->points, s->count, false, false)) return false;
                break;
            case kSegmentCubic:
                if (!reopen()) return false;
                for (std::uint32_t k = 0; k < s->count; ++k) {
                    // A cubic segment stores no start point, so it is put in front from the
                    // running last point; the 24 bytes copied are the six stored values.
                    SvgFixed control[8] = {lastX, lastY};
                    std::memcpy(control + 2, s->points + 6 * k, 24);
                    std::uint32_t m = svgFlattenCubic(renderer, control, curve, kCurvePoints);
                    // The first flattened point is the curve's start, which the polyline already
                    // ends with, so output begins at the second.
                    if (m > 1 && !visit(curve + 2, m - 1, false, false)) return false;
                    lastX = control[6];
                    lastY = control[7];
                }
                continue;
            case kSegmentClose:
                if (!visit(s->points, 1, true, false)) return false;
                // The new subpath is not opened here but by the next line or curve. A close at the
                // end of a path, or one followed by a move, thus leaves no stray single-point
                // polyline.
                afterClose = true;
                break;
            default:
                break;
        }
        std::uint32_t values = svgPathSegmentValues(s);
        if (values >= 2) {
            lastX = s->points[values - 2];
            lastY = s->points[values - 1];
        }
    }
    return true;
}

// Draws a shape's path if it was completely built, and clears it in either case, which also
// releases the segments of a build that ran out of memory halfway. The curve flag is raised only
// around the draw and is zero afterwards.
void drawTemporary(SvgRenderer* renderer, SvgPath* path, bool built) {
    if (built) {
        bool raise = renderer->shapeMode == 2;
        if (raise) renderer->curveFlag = 1;
        svgDrawPath(renderer, path);
        renderer->curveFlag = 0;
    }
    svgPathClear(renderer->arena, path);
}

}  // namespace

void svgDrawPath(SvgRenderer* renderer, const SvgPath* path) {
    if (svgPathSegmentCount(path) == 0) return;
    bool paints =
        renderer->fillKind != kPaintNone || (renderer->strokeKind != kPaintNone && renderer->strokeWidth > 0);
    // With nothing to paint, the outline is still needed if a caller wants the bounds, the device
    // box or a measurement.
    if (!paints && !renderer->collectBounds && !renderer->wantDeviceBox && renderer->measure == 0) return;
    SvgOutline* outline = svgOutlineNew(renderer);
    if (outline == nullptr) return;
    bool built = flattenPath(renderer, path,
                             [&](const SvgFixed* points, std::uint32_t count, bool closed, bool newSubpath) {
                                 return svgOutlineAdd(renderer, outline, points, count, closed, newSubpath);
                             });
    if (built) svgOutlineDraw(renderer, outline);
    svgOutlineFree(renderer, outline);
}

void svgDrawPolygon(SvgRenderer* renderer, const SvgFixed* points, std::uint32_t count, bool closed) {
    if (count == 0) return;
    SvgOutline* outline = svgOutlineNew(renderer);
    if (outline == nullptr) return;
    if (svgOutlineAdd(renderer, outline, points, count, closed, true)) svgOutlineDraw(renderer, outline);
    svgOutlineFree(renderer, outline);
}

void svgDrawRect(SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed w, SvgFixed h) {
    // A zero or negative size draws nothing, not even a stroke.
    if (w <= 0 || h <= 0) return;
    SvgPath path{};
    // The move segment carries all four corners, three of them as implicit lines, and the close
    // leads back to the first. Its buffer stays valid while the close is appended, because each
    // segment has its own allocation.
    SvgFixed* m = svgPathAddSegment(renderer->arena, &path, kSegmentMove, 4);
    SvgFixed* z = m == nullptr ? nullptr : svgPathAddSegment(renderer->arena, &path, kSegmentClose, 1);
    if (z != nullptr) {
        SvgFixed x1 = svgClampCoordinate(std::int64_t{x} + w), y1 = svgClampCoordinate(std::int64_t{y} + h);
        const SvgFixed corners[8] = {x, y, x1, y, x1, y1, x, y1};
        std::memcpy(m, corners, sizeof corners);
        z[0] = x;
        z[1] = y;
    }
    drawTemporary(renderer, &path, z != nullptr);
}

void svgDrawRoundRect(SvgRenderer* renderer, SvgFixed x, SvgFixed y, SvgFixed w, SvgFixed h, SvgFixed rx,
                      SvgFixed ry) {
    if (w <= 0 || h <= 0) return;
    if (rx <= 0 && ry <= 0) {
        svgDrawRect(renderer, x, y, w, h);
        return;
    }
    if (rx < 0) rx = 0;
    if (ry < 0) ry = 0;
    // Each radius is limited to half its side so that opposite corners cannot overlap: a width of
    // 100 allows at most 50. A radius of zero beside a positive one leaves straight corner pieces.
    if (rx > w / 2) rx = w / 2;
    if (ry > h / 2) ry = h / 2;
    std::int64_t X = x, Y = y, W = w, H = h;
    std::int64_t kx = svgFixMul(kCircle, rx), ky = svgFixMul(kCircle, ry);
    SvgPath path{};
    SvgArena* arena = renderer->arena;
    // Each segment is requested only if the one before it succeeded, so a non-null close means
    // that all nine exist. The outline starts after the upper left corner and runs along the top
    // edge, then corner and edge in turn; this order must match the values set below.
    SvgFixed* m = svgPathAddSegment(arena, &path, kSegmentMove, 2);
    SvgFixed* c1 = m ? svgPathAddSegment(arena, &path, kSegmentCubic, 1) : nullptr;
    SvgFixed* l1 = c1 ? svgPathAddSegment(arena, &path, kSegmentLine, 1) : nullptr;
    SvgFixed* c2 = l1 ? svgPathAddSegment(arena, &path, kSegmentCubic, 1) : nullptr;
    SvgFixed* l2 = c2 ? svgPathAddSegment(arena, &path, kSegmentLine, 1) : nullptr;
    SvgFixed* c3 = l2 ? svgPathAddSegment(arena, &path, kSegmentCubic, 1) : nullptr;
    SvgFixed* l3 = c3 ? svgPathAddSegment(arena, &path, kSegmentLine, 1) : nullptr;
    SvgFixed* c4 = l3 ? svgPathAddSegment(arena, &path, kSegmentCubic, 1) : nullptr;
    SvgFixed* z = c4 ? svgPathAddSegment(arena, &path, kSegmentClose, 1) : nullptr;
    if (z != nullptr) {
        auto set = [](SvgFixed* p, std::initializer_list<std::int64_t> values) {
            for (std::int64_t v : values) *p++ = svgClampCoordinate(v);
        };
        set(m, {X + rx, Y, X + W - rx, Y});
        set(c1, {X + W - rx + kx, Y, X + W, Y + ry - ky, X + W, Y + ry});
        set(l1, {X + W, Y + H - ry});
        set(c2, {X + W, Y + H - ry + ky, X + W - rx + kx, Y + H, X + W - rx, Y + H});
        set(l2, {X + rx, Y + H});
        set(c3, {X + rx - kx, Y + H, X, Y + H - ry + ky, X, Y + H - ry});
        set(l3, {X, Y + ry});
        set(c4, {X, Y + ry - ky, X + rx - kx, Y, X + rx, Y});
        set(z, {X + rx, Y});
    }
    drawTemporary(renderer, &path, z != nullptr);
}

void svgDrawEllipse(SvgRenderer* renderer, SvgFixed cx, SvgFixed cy, SvgFixed rx, SvgFixed ry) {
    if (rx <= 0 || ry <= 0) return;
    std::int64_t X = cx, Y = cy;
    // The sums below are done in 64 bits and clamped when stored, so an ellipse near the
    // coordinate limit saturates instead of wrapping.
    std::int64_t kx = svgFixMul(kCircle, rx), ky = svgFixMul(kCircle, ry);
    SvgPath path{};
    SvgArena* arena = renderer->arena;
    SvgFixed* m = svgPathAddSegment(arena, &path, kSegmentMove, 1);
    SvgFixed* c = m ? svgPathAddSegment(arena, &path, kSegmentCubic, 4) : nullptr;
    SvgFixed* z = c ? svgPathAddSegment(arena, &path, kSegmentClose, 1) : nullptr;
    if (z != nullptr) {
        // From three o'clock towards positive y, as SVG lays the outline (dashes start there).
        const std::int64_t values[] = {X + rx, Y,                                       //
                                       X + rx, Y + ky, X + kx, Y + ry, X,      Y + ry,  //
                                       X - kx, Y + ry, X - rx, Y + ky, X - rx, Y,       //
                                       X - rx, Y - ky, X - kx, Y - ry, X,      Y - ry,  //
                                       X + kx, Y - ry, X + rx, Y - ky, X + rx, Y,       //
                                       X + rx, Y};
        SvgFixed* targets[] = {m, c, z};
        // Value counts for the move, the four quarter curves (4 * 6 = 24) and the close. They must
        // add up to the 28 entries listed above, which are read straight through.
        std::uint32_t sizes[] = {2, 24, 2};
        const std::int64_t* v = values;
        for (int t = 0; t < 3; ++t)
            for (std::uint32_t k = 0; k < sizes[t]; ++k) targets[t][k] = svgClampCoordinate(*v++);
    }
    drawTemporary(renderer, &path, z != nullptr);
}

void svgDrawCircle(SvgRenderer* renderer, SvgFixed cx, SvgFixed cy, SvgFixed r) {
    svgDrawEllipse(renderer, cx, cy, r, r);
}

void svgDrawLine(SvgRenderer* renderer, SvgFixed x1, SvgFixed y1, SvgFixed x2, SvgFixed y2) {
    SvgPath path{};
    // A move with two points is an open two-point polyline, so no line segment is needed.
    SvgFixed* m = svgPathAddSegment(renderer->arena, &path, kSegmentMove, 2);
    if (m != nullptr) {
        m[0] = x1;
        m[1] = y1;
        m[2] = x2;
        m[3] = y2;
    }
    drawTemporary(renderer, &path, m != nullptr);
}

// Measuring and walking.

SvgFixed svgPathPointAtLength(SvgRenderer* renderer, const SvgPath* path, SvgFixed distance,
                              SvgFixed outPoint[2], SvgFixed* outAngle, SvgMotionCache* cache,
                              SvgFixed** outLengths) {
    auto angleOf = [](std::int64_t dx, std::int64_t dy, SvgFixed chord) {
        // The cosine of the direction is dx over the chord length. It is the same for dy and -dy,
        // so the sign of dy is passed along to tell the two apart. The chord must not be zero. The
        // angle is returned as 16.16 degrees.
        SvgFixed c = svgFixDiv(svgClampCoordinate(dx * 4), svgClampCoordinate(std::int64_t{chord} * 4));
        return static_cast<SvgFixed>(svgAcosDegrees(c, dy >= 0) * kFixOne);
    };
    // Answers from the chord found last time when the distance still falls on it, without walking
    // the path. The cache does not record which path it came from, so its valid flag must be
    // cleared when the path changes.
    if (cache != nullptr && cache->valid && distance >= 0 && distance >= cache->walkedBefore &&
        std::int64_t{distance} - cache->walkedBefore <= cache->chordLength && cache->chordLength > 0) {
        // The fraction along the chord is formed with 30 fractional bits and shifted down to
        // 16.16: halfway gives 2^29, which becomes 32768, or 0.5.
        SvgFixed t = svgFixMulDiv(distance - cache->walkedBefore, 1 << 30, cache->chordLength) >> 14;
        outPoint[0] = svgClampCoordinate(cache->chordX + std::int64_t{svgFixMul(t, cache->chordDx)});
        outPoint[1] = svgClampCoordinate(cache->chordY + std::int64_t{svgFixMul(t, cache->chordDy)});
        *outAngle = cache->angle;
        return distance;
    }
    // A negative distance asks for the total length, which is returned. Such a call leaves
    // outPoint, outAngle and the cache untouched.
    bool measuring = distance < 0;
    std::uint32_t lengthCount = 0;
    SvgFixed* lengths = nullptr;
    if (measuring && outLengths != nullptr) {
        // The table holds the entry count as a plain integer, then a leading zero length, then the
        // running length after each step. For a move to (0, 0) and lines to (3, 4) and (3, 10) it
        // reads 3, 0, 5, 11, the lengths in 16.16. A table from an earlier call is freed first, so
        // it must come from the same arena.
        std::uint64_t slots = 2;
        for (std::uint32_t i = 0; i < svgPathSegmentCount(path); ++i)
            slots += svgPathSegmentAt(path, i)->count;
        if (*outLengths != nullptr) svgArenaFree(renderer->arena, *outLengths);
        *outLengths =
            static_cast<SvgFixed*>(svgArenaAlloc(renderer->arena, static_cast<std::int64_t>(slots) * 4));
        lengths = *outLengths;
        if (lengths != nullptr) {
            lengths[1] = 0;
            lengthCount = 1;
        }
    }
    std::int64_t walked = 0;
    SvgFixed lastX = 0, lastY = 0;
    bool found = false;
    bool started = false;
    auto chord = [&](SvgFixed x, SvgFixed y) {
        std::int64_t dx = std::int64_t{x} - lastX, dy = std::int64_t{y} - lastY;
        SvgFixed length = svgFixHypot(svgClampCoordinate(dx), svgClampCoordinate(dy));
        // Zero-length chords are passed over, which also avoids dividing by zero. With chords of 5
        // and 6 and a distance of 7, the first is walked past and the point lies 2 / 6 along the
        // second.
        if (!measuring && length > 0 && std::int64_t{distance} - walked <= length) {
            SvgFixed t = svgFixMulDiv(static_cast<SvgFixed>(distance - walked), 1 << 30, length) >> 14;
            outPoint[0] = svgClampCoordinate(lastX + std::int64_t{svgFixMul(t, svgClampCoordinate(dx))});
            outPoint[1] = svgClampCoordinate(lastY + std::int64_t{svgFixMul(t, svgClampCoordinate(dy))});
            *outAngle = angleOf(dx, dy, length);
            if (cache != nullptr) {
                *cache = SvgMotionCache{1,
                                        svgClampCoordinate(walked),
                                        lastX,
                                        lastY,
                                        svgClampCoordinate(dx),
                                        svgClampCoordinate(dy),
                                        length,
                                        *outAngle,
                                        cache->total};
            }
            found = true;
        }
        walked += length;
        lastX = x;
        lastY = y;
    };
    SvgFixed curve[2 * kCurvePoints];
    std::uint32_t n = svgPathSegmentCount(path);
    for (std::uint32_t i = 0; i < n && !found; ++i) {
        const SvgPathSegment* s = svgPathSegmentAt(path, i);
        if (s->kind == kSegmentCubic) {
            for (std::uint32_t k = 0; k < s->count && !found; ++k) {
                SvgFixed control[8] = {lastX, lastY};
                std::memcpy(control + 2, s->points + 6 * k, 24);
                std::uint32_t m = svgFlattenCubic(renderer, control, curve, kCurvePoints);
                for (std::uint32_t p = 1; p < m && !found; ++p) chord(curve[2 * p], curve[2 * p + 1]);
                if (lengths != nullptr) lengths[1 + lengthCount++] = svgClampCoordinate(walked);
            }
            continue;
        }
        for (std::uint32_t k = 0; k < s->count && !found; ++k) {
            SvgFixed x = s->points[2 * k], y = s->points[2 * k + 1];
            if (s->kind == kSegmentMove && k == 0) {
                // Provisional answer for distance zero: the first point with angle 0. The first
                // chord of nonzero length overwrites it with its own direction, so it stands only
                // for a path without length.
                if (!started && distance == 0) {
                    outPoint[0] = x;
                    outPoint[1] = y;
                    *outAngle = 0;
                    started = true;
                }
                // The jump to a new subpath adds no length.
                lastX = x;
                lastY = y;
            } else {
                chord(x, y);
            }
            if (lengths != nullptr && !(s->kind == kSegmentMove && k == 0))
                lengths[1 + lengthCount++] = svgClampCoordinate(walked);
            started = true;
        }
    }
    if (found) return distance;
    // The path has no length at all, so the starting point stored above is the answer.
    if (!measuring && distance == 0 && started && walked == 0) return 0;
    if (measuring) {
        if (lengths != nullptr) lengths[0] = static_cast<SvgFixed>(lengthCount);
        return svgClampCoordinate(walked);
    }
    // The distance lies beyond the end: the last point is given with angle 0, the cache learns the
    // walked total, and the result is -1.0 so the caller can tell this from a hit.
    outPoint[0] = lastX;
    outPoint[1] = lastY;
    *outAngle = 0;
    if (cache != nullptr) cache->total = svgClampCoordinate(walked);
    return -kFixOne;
}

// Reads the path as a curve y(x) and returns y at the given x by linear interpolation on the
// flattened chords. It takes the first chord ending to the right of x, so x should not decrease
// along the path. Between (0.25, 0.1) and (0.5, 0.5), x = 0.375 gives 0.3.
SvgFixed svgSplineValueAt(SvgRenderer* renderer, const SvgPath* path, SvgFixed x) {
    SvgFixed curve[2 * kCurvePoints];
    SvgFixed lastX = 0, lastY = 0;
    std::uint32_t n = svgPathSegmentCount(path);
    for (std::uint32_t i = 0; i < n; ++i) {
        const SvgPathSegment* s = svgPathSegmentAt(path, i);
        if (s->kind != kSegmentCubic) {
            // Other segments only supply the start point of the next curve. A segment has at least
            // one step, so there are always two values to read.
            std::uint32_t values = svgPathSegmentValues(s);
            lastX = s->points[values - 2];
            lastY = s->points[values - 1];
            continue;
        }
        for (std::uint32_t k = 0; k < s->count; ++k) {
            SvgFixed control[8] = {lastX, lastY};
            std::memcpy(control + 2, s->points + 6 * k, 24);
            std::uint32_t m = svgFlattenCubic(renderer, control, curve, kCurvePoints);
            for (std::uint32_t p = 1; p < m; ++p) {
                SvgFixed x0 = curve[2 * p - 2], y0 = curve[2 * p - 1], x1 = curve[2 * p],
                         y1 = curve[2 * p + 1];
                if (x1 > x) {
                    // A vertical chord has no slope to interpolate with and would divide by zero.
                    if (x1 == x0) return y1;
                    return svgClampCoordinate(y0 + (std::int64_t{x} - x0) * (std::int64_t{y1} - y0) /
                                                       (std::int64_t{x1} - x0));
                }
            }
            lastX = control[6];
            lastY = control[7];
        }
    }
    // No chord ends beyond x. As the comparison is strict, this includes x equal to the curve's
    // last x, so callers must deal with the end point themselves.
    return -kFixOne;
}

}  // namespace kel::svg
