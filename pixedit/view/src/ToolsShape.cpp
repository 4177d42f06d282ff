// The shape tools and the Spline: Line, Rectangle and Ellipse build their object click by click
// with a rubber point that follows the pointer, the Spline places a smooth curve point by point;
// the view keeps the capture between the clicks. The Spline's finish also ends the Line.

#include <algorithm>
#include <climits>

#include "pixedit/DrawingTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixeditmodel/Curve.h"
#include "pixeditmodel/Ellipse.h"
#include "pixeditmodel/Polyline.h"
#include "pixeditmodel/Rects.h"

namespace kel::pixedit {

using raster::ColorRef;
using raster::DeviceContext;
using raster::Point;
using raster::Rect;

namespace {

// The public functions below pass one of these into shared code. The switches treat Spline as
// their default case, so a new value would act as a Spline until it gets a case of its own.
enum class Shape { Line, Rectangle, Ellipse, Spline };

std::int32_t toolOf(Shape shape) {
    switch (shape) {
        case Shape::Line:
            return ID_TOOL_LINE;
        case Shape::Rectangle:
            return ID_TOOL_RECTANGLE;
        case Shape::Ellipse:
            return ID_TOOL_ELLIPSE;
        default:
            return ID_TOOL_SPLINE;
    }
}

const RuntimeClass* classOf(Shape shape) {
    switch (shape) {
        case Shape::Line:
            return &CPolyline::kClass;
        case Shape::Rectangle:
            return &CRectangleEx::kClass;
        case Shape::Ellipse:
            return &CEllipseEx::kClass;
        default:
            return &CSpline::kClass;
    }
}

std::unique_ptr<CStroke> newObject(Shape shape) {
    switch (shape) {
        case Shape::Line:
            return std::make_unique<CPolyline>();
        case Shape::Rectangle:
            return std::make_unique<CRectangleEx>();
        case Shape::Ellipse:
            return std::make_unique<CEllipseEx>();
        default:
            return std::make_unique<CSpline>();
    }
}

bool isShape(const CContents* d, Shape shape) {
    // The runtime classes are compared by address, so a class with its own descriptor does not
    // count as its base. A null drawing is no shape at all.
    return d && d->GetRuntimeClass() == classOf(shape);
}

std::int32_t shapeWidth(const CPixeditView& view, Shape shape) {
    // The stored option counts from zero, so option 0 gives a width of 1 and option 4 a width of
    // 5.
    return ToolOption(view, toolOf(shape), kListWidth) + 1;
}

// The Ellipse's and the Spline's end-cap lists are hidden: their caps are round.
std::uint32_t shapeCap(const CPixeditView& view, Shape shape) {
    if (shape == Shape::Ellipse || shape == Shape::Spline) return kEndCaps[0];
    // The index is held to 2 at most, so a larger stored option still picks an entry: 7 reads
    // kEndCaps[2].
    const std::int32_t index = std::min<std::int32_t>(ToolOption(view, toolOf(shape), kListEndCap), 2);
    return kEndCaps[index];
}

// Makes the object for the first press. It serves all four shapes through the CStroke base, with
// options read from the tool that belongs to the shape.
std::unique_ptr<CContents> build(Shape shape, CPixeditView& view, Point at, ColorRef paint) {
    std::unique_ptr<CStroke> object = newObject(shape);
    object->m_width = shapeWidth(view, shape);
    // Cap and line style share one pen style word, so they are joined bit by bit; the line style
    // index is held to 4 at most.
    object->m_penStyle = shapeCap(view, shape) | static_cast<std::uint32_t>(std::min<std::int32_t>(
                                                     ToolOption(view, toolOf(shape), kListLineStyle), 4));
    object->m_penColour = paint;
    object->m_fillColour = shape == Shape::Spline ? 0xFFFFFFFF : paint;
    object->m_pathOperation = kPathStroke;
    // Both points start at the press. The first is fixed, the second is the rubber point that
    // shapeMove carries along; the building code relies on there being at least two.
    object->m_points = {at, at};
    object->RecalcBounds(nullptr);
    return object;
}

template <Shape shape>
std::unique_ptr<CContents> builder(CPixeditView& view, Point at, ColorRef paint) {
    // The shape is a template argument, so that every instance has the same signature and
    // shapePress can choose one of them to hand to DrawingPress.
    return build(shape, view, at, paint);
}

// A point of the drawing takes the position; the bounds and both places are repainted.
void movePoint(CPixeditView& view, std::size_t index, Point image) {
    CContents& d = *view.m_pCurrentDrawing;
    // This has to be a copy: RecalcBounds changes m_bounds, and the repaint needs the old extent
    // to wipe the shape from where it was.
    const Rect before = d.m_bounds;
    d.m_points[index] = image;
    d.RecalcBounds(nullptr);
    InvalidateImageRect(view, RectUnion(before, d.m_bounds), 4);
}

// The pointer moved onto the image point's screen position.
void warpTo(CPixeditView& view, Point image) {
    DeviceContext dc;
    view.SetViewMapping(dc);
    // The view mapping takes in zoom and origin: at four times magnification with the image origin
    // at 10, image x 5 lands on client x 30.
    const Point client = dc.LPtoDP(image);
    view.m_cursorWarps.push_back(client);
    view.m_ptCursor = client;
}

// A press while the shape is being built (capture held, m_nHitHandle < 0).
void buildClick(CPixeditView& view, Shape shape, Point image) {
    CContents* d = view.m_pCurrentDrawing.get();
    if (!d || d->m_points.size() < 2) return;
    std::vector<Point>& pts = d->m_points;
    if (shape == Shape::Line || shape == Shape::Spline) {
        // The last point is the rubber one, the one before it is fixed. A press on the fixed point
        // would add a segment of no length and is ignored.
        if (image == pts[pts.size() - 2]) return;
        // The rubber point stays where the last move put it and a new one is added behind it: {A,
        // B} pressed at B becomes {A, B, B}.
        pts.push_back(image);
        d->RecalcBounds(nullptr);
        InvalidateImageRect(view, d->m_bounds, 4);
        return;
    }
    const Point p0 = pts[0];
    // The second press fixes the first side and grows the list to five points. The Rectangle
    // becomes {p0, image, image, image, p0} with index 2 as its rubber point, the Ellipse p0
    // followed by four times image with the last one as rubber point.
    if (pts.size() < 3) {
        if (image == p0) return;
        pts[1] = image;
        if (shape == Shape::Rectangle)
            pts.insert(pts.end(), {image, image, p0});
        else
            pts.insert(pts.end(), {image, image, image});
        d->RecalcBounds(nullptr);
        InvalidateImageRect(view, d->m_bounds, 4);
        return;
    }
    // A third press on either of the first two points is ignored, and building goes on with the
    // capture held.
    if (image == p0 || image == pts[1]) return;
    movePoint(view, shape == Shape::Rectangle ? 2 : pts.size() - 1, image);
    // The shape is complete and floats without being grabbed. Its five points keep shapeMove from
    // taking it for an unfinished one, although the handle is negative in both cases.
    view.m_nHitHandle = -1;
    view.ReleaseCapture();
    if (view.m_pFrame) view.m_pFrame->RefreshAllViews();
}

void shapePress(CPixeditView& view, Shape shape, std::uint32_t flags, Point* point, ColorRef paint) {
    if (!point) return;
    // Capture and handle together give the state: capture with a negative handle means building,
    // capture with a handle of zero or more means a held shape, and no capture leaves the press to
    // DrawingPress.
    if (view.m_bCapture && view.m_nHitHandle < 0) {
        if (view.PointInClient(*point)) buildClick(view, shape, view.ClientToImage(*point));
        return;
    }
    if (view.m_bCapture && view.m_nHitHandle >= 0) {
        // A second button while the shape is held: grabbed again where it is.
        if (!view.PointInClient(*point)) return;
        const Point image = view.ClientToImage(*point);
        // The merge puts a clone in place of the drawing and sets the handle to INT_MAX, so the
        // drag carries on with the copy.
        if (flags & MK_CONTROL) view.MergeCurrentDrawing(true, true);
        view.m_ptLast = view.m_ptDown = image;
        return;
    }
    DrawingPress(view, flags, *point, paint,
                 shape == Shape::Line        ? builder<Shape::Line>
                 : shape == Shape::Rectangle ? builder<Shape::Rectangle>
                 : shape == Shape::Ellipse   ? builder<Shape::Ellipse>
                                             : builder<Shape::Spline>,
                 kCursorDraw);
}

// The rubber point of the shape being built.
std::size_t rubberIndex(const CContents& d, Shape shape) {
    // From the second press on, the Rectangle's free corner is index 2 of five, because its last
    // point repeats the first. Before that, and for the other shapes, the last point is the rubber
    // one.
    if (shape == Shape::Rectangle && d.m_points.size() >= 3) return 2;
    return d.m_points.size() - 1;
}

void shapeMove(CPixeditView& view, Shape shape, std::uint32_t flags, Point* point) {
    if (!point) return;
    // Only the Spline stops following at the edge of the client area; the other shapes take
    // positions outside it too.
    if (shape == Shape::Spline && !view.PointInClient(*point)) return;
    view.ShowPointerPosition(*point);
    const Point image = view.ClientToImage(*point);
    if (view.m_bCapture) {
        if (view.m_nHitHandle >= 0) return DrawingMoveGrabbed(view, *point);
        CContents* d = view.m_pCurrentDrawing.get();
        if (!d || d->m_points.size() < 2) return;
        // The rubber point is kept off the fixed point before it. When the pointer gets there, the
        // rubber point stays at its last place.
        if ((shape == Shape::Line || shape == Shape::Spline) && image == d->m_points[d->m_points.size() - 2])
            return;
        return movePoint(view, rubberIndex(*d, shape), image);
    }
    // Another kind of floating drawing is merged before this tool shows its dot.
    if (view.DrawingShown() && !isShape(view.m_pCurrentDrawing.get(), shape))
        view.MergeCurrentDrawing(true, false);
    // A gesture cut short by a lost capture goes on.
    if ((shape == Shape::Rectangle || shape == Shape::Ellipse) && view.DrawingShown() &&
        view.m_nHitHandle < 0 && view.m_pCurrentDrawing->m_points.size() < 5) {
        // Fewer than five points tell an unfinished Rectangle or Ellipse from a complete one. The
        // handle is still negative, so with the capture back the next move counts as building
        // again.
        view.SetCapture();
        return;
    }
    if (HoverOverDrawing(view, flags, image, shape != Shape::Spline || !view.m_rcTrack.isEmpty())) return;
    // The dot is a temporary object of the tool's own class with the current width and cap, so it
    // previews the tool; it is gone when the function returns.
    std::unique_ptr<CStroke> dot = newObject(shape);
    const std::int32_t w = shapeWidth(view, shape);
    dot->m_width = w;
    const std::uint32_t cap = shapeCap(view, shape);
    // A flat cap does not reach past the end of a line, so a dot without length would not show.
    // The square cap gives it an area.
    dot->m_penStyle = cap == kEndCapFlat ? kEndCapSquare : cap;
    // A move without a pressed button has no paint colour of its own, so the preview takes the
    // left one.
    dot->m_penColour = dot->m_fillColour = view.m_crLeft;
    DrawHoverObject(view, *dot, w, image);
}

// While a shape is being built, each call takes back one step and moves the pointer to the point
// that becomes the rubber point again. A finished or held shape is left to DrawingCancel.
void shapeCancel(CPixeditView& view, Shape shape) {
    if (!view.DrawingShown()) return;
    if (!view.m_bCapture || view.m_nHitHandle >= 0) return DrawingCancel(view);
    CContents& d = *view.m_pCurrentDrawing;
    std::vector<Point>& pts = d.m_points;
    // Only the start and its rubber point are left, so the whole shape goes. After the drop d and
    // pts refer to a destroyed object and must not be used.
    if (pts.size() <= 2) {
        view.DropCurrentDrawing();
        view.ReleaseCapture();
    } else if (shape == Shape::Line || shape == Shape::Spline) {
        // Without the rubber point the last fixed point takes over its part: {A, B, C} becomes {A,
        // B} with the pointer on B.
        pts.pop_back();
        warpTo(view, pts.back());
        d.RecalcBounds(nullptr);
    } else {
        // From five points back to the state before the second press: the start stays and the
        // second point is free again.
        pts.resize(2);
        warpTo(view, pts[1]);
        d.RecalcBounds(nullptr);
    }
    view.Invalidate(nullptr);
}

}  // namespace

// ---- Line, Rectangle, Ellipse

void LinePress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef) {
    // The last colour is left unnamed because it is not used: the pen and the fill of the line
    // both take paint.
    shapePress(view, Shape::Line, flags, point, paint);
}
void RectanglePress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef) {
    shapePress(view, Shape::Rectangle, flags, point, paint);
}
void EllipsePress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef) {
    shapePress(view, Shape::Ellipse, flags, point, paint);
}
void LineMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    shapeMove(view, Shape::Line, flags, point);
}
void RectangleMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    shapeMove(view, Shape::Rectangle, flags, point);
}
void EllipseMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    shapeMove(view, Shape::Ellipse, flags, point);
}

// Only a grabbed shape ends with the release. During building the handle is negative, so letting
// the button go between two clicks keeps the capture.
void ShapeRelease(CPixeditView& view, std::uint32_t, Point* point) {
    if (point && view.m_bCapture && view.m_nHitHandle >= 0 && view.PointInClient(*point))
        DrawingMoveRelease(view, *point);
}

void LineCancel(CPixeditView& view) {
    shapeCancel(view, Shape::Line);
}
void RectangleCancel(CPixeditView& view) {
    shapeCancel(view, Shape::Rectangle);
}
void EllipseCancel(CPixeditView& view) {
    shapeCancel(view, Shape::Ellipse);
}

// ---- Spline

void SplinePress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef) {
    // The test comes before shapePress, so a press outside the client area reaches none of its
    // cases.
    if (!point || !view.PointInClient(*point)) return;
    shapePress(view, Shape::Spline, flags, point, paint);
}

void SplineMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    shapeMove(view, Shape::Spline, flags, point);
}

void SplineRelease(CPixeditView& view, std::uint32_t flags, Point* point) {
    ShapeRelease(view, flags, point);
}

void SplineCancel(CPixeditView& view) {
    shapeCancel(view, Shape::Spline);
}

// The first call during building ends the curve and leaves it floating; a call without the capture
// merges the floating drawing into the layer. Two calls in a row therefore finish the curve and
// then commit it.
void SplineFinish(CPixeditView& view) {
    if (view.m_bCapture) {
        if (CContents* d = view.m_pCurrentDrawing.get(); d && view.m_nHitHandle < 0) {
            std::vector<Point>& pts = d->m_points;
            // The last press left a rubber point on top of the point before it. {A, B, B} becomes
            // {A, B}, so the curve does not end in a doubled point.
            if (pts.size() >= 2 && pts.back() == pts[pts.size() - 2]) pts.pop_back();
            d->RecalcBounds(nullptr);
        }
        // ComposeImage draws handles only for a value of zero or more, so the finished curve shows
        // none until it is grabbed.
        view.m_nHitHandle = -1;
        view.ReleaseCapture();
    } else {
        if (view.DrawingShown()) view.MergeCurrentDrawing(true, false);
        view.m_nHitHandle = -1;
    }
    view.Invalidate(nullptr);
    if (view.m_pFrame) view.m_pFrame->RefreshAllViews();
}

void SplineDblClk(CPixeditView& view, std::uint32_t, Point* point) {
    if (point && view.PointInClient(*point)) SplineFinish(view);
}

}  // namespace kel::pixedit
