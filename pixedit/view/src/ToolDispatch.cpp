// The tool tables, the routing of input to the current tool, the handlers the drawing tools share
// and the gesture around the floating drawing.

#include "pixedit/ToolDispatch.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>

#include "pixedit/CanvasTools.h"
#include "pixedit/DrawingTools.h"
#include "pixedit/EditCommands.h"
#include "pixedit/EditorKeys.h"
#include "pixedit/InsertionTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixedit/ToolBoxModel.h"
#include "pixedit/UndoHistory.h"
#include "pixeditmodel/Rects.h"

namespace kel::pixedit {

using raster::ColorRef;
using raster::Point;
using raster::Rect;

namespace {

constexpr std::size_t slotOf(std::int32_t id) {
    return ToolSlot(id);
}

// Names the tool beside its handler, so the lists in makeTables() need not follow the order of the
// slots.
template <typename Handler>
struct Slot {
    std::int32_t tool;
    Handler handler;
};

// The table starts out with null in every slot, so a tool that is not listed has no handler, and
// the routing methods test for that before they call.
template <typename Handler, std::size_t N>
constexpr ToolTable<Handler> table(const Slot<Handler> (&slots)[N]) {
    ToolTable<Handler> t{};
    for (const auto& s : slots) t[slotOf(s.tool)] = s.handler;
    return t;
}

// The Paint Bucket, the selection tools and the view tools, set after the tables above are made.
constexpr void addCanvasTools(ToolTables& t) {
    // The row for this tool below names no press handlers; they are set here.
    SetPressRow<BucketPress>(t, ID_TOOL_PAINT_BUCKET);
    // Pan starts with the left button, and the Zoom tool borrows the same handlers for its middle
    // button. The Marquee takes all three buttons, the Magic Wand the left alone.
    const ToolRow rows[] = {
        {.tool = ID_TOOL_PAINT_BUCKET,
         .mouseMove = BucketMove,
         .setCursor = BucketSetCursor,
         .select = BucketSelect,
         .leave = BucketLeave,
         .cancel = BucketCancel},
        {.tool = ID_TOOL_EYEDROPPER,
         .lButtonDown = EyedropperLPress,
         .mButtonDown = EyedropperMPress,
         .rButtonDown = EyedropperRPress,
         .mouseMove = EyedropperMove,
         .setCursor = EyedropperSetCursor,
         .select = EyedropperSelect,
         .leave = ViewToolLeave,
         .cancel = EyedropperCancel},
        {.tool = ID_TOOL_PAN,
         .lButtonDown = PanPress,
         .mouseMove = PanMove,
         .lButtonUp = PanRelease,
         .mButtonUp = PanRelease,
         .rButtonUp = PanRelease,
         .setCursor = PanSetCursor,
         .select = PanSelect,
         .leave = ViewToolLeave,
         .cancel = PanCancel},
        {.tool = ID_TOOL_ZOOM,
         .lButtonDown = ZoomLPress,
         .mButtonDown = PanPress,
         .rButtonDown = ZoomRPress,
         .mouseMove = ZoomMove,
         .mButtonUp = PanRelease,
         .setCursor = ReapplyToolCursor,
         .keyDown = ZoomKey,
         .keyUp = ZoomKey,
         .select = PanSelect,
         .leave = ViewToolLeave,
         .cancel = PanCancel},
        {.tool = ID_TOOL_MARQUEE,
         .lButtonDown = MarqueePress,
         .mButtonDown = MarqueePress,
         .rButtonDown = MarqueePress,
         .mouseMove = MarqueeMove,
         .lButtonUp = MarqueeRelease,
         .mButtonUp = MarqueeRelease,
         .rButtonUp = MarqueeRelease,
         .setCursor = ReapplyToolCursor,
         .select = MarqueeSelect,
         .leave = SettleLeave,
         .cancel = SelectionCancel,
         .commit = SelectionCommit},
        {.tool = ID_TOOL_MAGIC_WAND,
         .lButtonDown = WandPress,
         .mouseMove = WandMove,
         .lButtonUp = WandRelease,
         .setCursor = ReapplyToolCursor,
         .select = WandSelect,
         .leave = SettleLeave,
         .cancel = SelectionCancel,
         .commit = SelectionCommit},
    };
    // Both selection tools share their leave, cancel and commit handlers, so a change to one of
    // those reaches the two of them.
    for (const ToolRow& row : rows) SetToolRow(t, row);

    // The common set-cursor answer of the tools that keep one cursor.
    for (const std::int32_t tool :
         {ID_TOOL_BRUSH, ID_TOOL_AIRBRUSH, ID_TOOL_PEN, ID_TOOL_LINE, ID_TOOL_SPLINE, ID_TOOL_RECTANGLE,
          ID_TOOL_ELLIPSE, ID_TOOL_TEXT, ID_TOOL_PICTURE})
        t.setCursor[slotOf(tool)] = ReapplyToolCursor;
}

// The tools' own handlers join the tables as the tools are built; until then their slots are
// empty and the events take their fallbacks.
constexpr ToolTables makeTables() {
    // The assignments below replace whole tables, so the calls that add rows have to come last;
    // made earlier, their entries in these tables would be lost.
    ToolTables t;
    t.select = table<ToolHandler>({{ID_TOOL_ERASER, StandardSelect},
                                   {ID_TOOL_BRUSH, StandardSelect},
                                   {ID_TOOL_PEN, StandardSelect},
                                   {ID_TOOL_LINE, StandardSelect},
                                   {ID_TOOL_SPLINE, StandardSelect},
                                   {ID_TOOL_RECTANGLE, StandardSelect},
                                   {ID_TOOL_ELLIPSE, StandardSelect}});
    // The eraser cannot be left during a stroke. The others may refuse while a new shape is being
    // drawn, and the airbrush and pen also let go of the mouse once they are left.
    t.leave = table<LeaveHandler>({{ID_TOOL_ERASER, RefuseWhileCaptured},
                                   {ID_TOOL_BRUSH, StandardLeave},
                                   {ID_TOOL_AIRBRUSH, LeaveAndRelease},
                                   {ID_TOOL_PEN, LeaveAndRelease},
                                   {ID_TOOL_LINE, StandardLeave},
                                   {ID_TOOL_SPLINE, StandardLeave},
                                   {ID_TOOL_RECTANGLE, StandardLeave},
                                   {ID_TOOL_ELLIPSE, StandardLeave}});
    t.commit = table<ToolHandler>({{ID_TOOL_ERASER, ReleaseCaptureCommit},
                                   {ID_TOOL_BRUSH, StandardCommit},
                                   {ID_TOOL_AIRBRUSH, StandardCommit},
                                   {ID_TOOL_PEN, StandardCommit},
                                   {ID_TOOL_RECTANGLE, ShapeCommit},
                                   {ID_TOOL_ELLIPSE, ShapeCommit},
                                   {ID_TOOL_TEXT, StandardCommit},
                                   {ID_TOOL_PICTURE, StandardCommit}});
    t.dblClk = table<MouseHandler>({{ID_TOOL_BRUSH, ClickCommit},
                                    {ID_TOOL_AIRBRUSH, ClickCommit},
                                    {ID_TOOL_PEN, ClickCommit},
                                    {ID_TOOL_RECTANGLE, ShapeClickCommit},
                                    {ID_TOOL_ELLIPSE, ShapeClickCommit},
                                    {ID_TOOL_TEXT, ClickCommit},
                                    {ID_TOOL_PICTURE, ClickCommit}});
    t.mouseMove = table<MouseHandler>({{ID_TOOL_POSITION, PositionMove}});
    addCanvasTools(t);
    AddDrawingToolRows(t);
    AddInsertionToolRows(t);
    return t;
}

}  // namespace

// Built before main: the sanitizers keep a function's address from being compared with null
// in a constant expression, so the table is not constinit.
const ToolTables kToolTables = makeTables();

// ---- Routing

bool CPixeditView::OnButtonDown(int button, std::uint32_t flags, Point point) {
    // Stored even when the event is then turned away: DrawingMoveBack() reads the pointer's place
    // from here.
    m_ptCursor = point;
    const ToolTables& t = *m_pTables;
    const std::size_t slot = ToolSlot(m_nTool);
    if (!IsToolId(m_nTool)) return false;
    MouseHandler handler = nullptr;
    switch (button) {
        case 0:
            // A press counts only while no other button is down; the button's own bit may be set
            // in the flags.
            if (flags & (MK_RBUTTON | MK_MBUTTON)) return false;
            handler = t.lButtonDown[slot];
            break;
        case 1:
            // The middle button needs a mouse with at least three buttons, the right one below at
            // least two.
            if (m_nMouseButtons <= 2 || (flags & (MK_LBUTTON | MK_RBUTTON))) return false;
            handler = t.mButtonDown[slot];
            break;
        case 2:
            if (m_nMouseButtons <= 1 || (flags & (MK_LBUTTON | MK_MBUTTON))) return false;
            handler = t.rButtonDown[slot];
            break;
        default:
            return false;
    }
    // An empty slot gives false, so the caller can tell that no tool took the press.
    if (!handler) return false;
    handler(*this, flags, &point);
    return true;
}

namespace {

// The button's events reach a tool: the same conditions for releases and double clicks.
bool buttonPasses(const CPixeditView& view, int button, std::uint32_t flags) {
    // A number other than 0, 1 or 2 fails, so OnButtonUp() can take whatever is neither 0 nor 1 as
    // the right button.
    switch (button) {
        case 0:
            return !(flags & (MK_RBUTTON | MK_MBUTTON));
        case 1:
            return view.m_nMouseButtons > 2 && !(flags & (MK_LBUTTON | MK_RBUTTON));
        case 2:
            return view.m_nMouseButtons > 1 && !(flags & (MK_LBUTTON | MK_MBUTTON));
        default:
            return false;
    }
}

}  // namespace

// The flags hold the buttons still down. If left goes up while right is held, MK_RBUTTON is set
// and the release does not reach the tool.
bool CPixeditView::OnButtonUp(int button, std::uint32_t flags, Point point) {
    m_ptCursor = point;
    if (!IsToolId(m_nTool) || !buttonPasses(*this, button, flags)) return false;
    const ToolTables& t = *m_pTables;
    const std::size_t slot = ToolSlot(m_nTool);
    const MouseHandler handler = button == 0   ? t.lButtonUp[slot]
                                 : button == 1 ? t.mButtonUp[slot]
                                               : t.rButtonUp[slot];
    if (!handler) return false;
    handler(*this, flags, &point);
    return true;
}

bool CPixeditView::OnDblClk(int button, std::uint32_t flags, Point point) {
    m_ptCursor = point;
    if (!IsToolId(m_nTool) || !buttonPasses(*this, button, flags)) return false;
    // One table serves all three buttons, and the handler is not told which of them was clicked.
    const MouseHandler handler = m_pTables->dblClk[ToolSlot(m_nTool)];
    if (!handler) return false;
    handler(*this, flags, &point);
    return true;
}

bool CPixeditView::OnMouseMove(std::uint32_t flags, Point point) {
    m_ptCursor = point;
    // Leaving the window matters only without capture; with it, moves from outside keep arriving.
    if (!m_bCapture) m_bTrackMouse = true;
    if (!IsToolId(m_nTool)) return false;
    const MouseHandler handler = m_pTables->mouseMove[ToolSlot(m_nTool)];
    if (!handler) return false;
    handler(*this, flags, &point);
    return true;
}

bool CPixeditView::OnTimer(std::int32_t id) {
    // Timer 0 drives the blinking and works whatever the tool is.
    if (id == 0) {
        OnBlinkTimer();
        return true;
    }
    // A tool's timer carries the tool's id, so a late tick for a tool that has been left is
    // ignored.
    if (id != m_nTool || !IsToolId(m_nTool)) return false;
    const TimerHandler handler = m_pTables->toolTimer[ToolSlot(m_nTool)];
    if (!handler) return false;
    handler(*this);
    return true;
}

// False, also for a tool without a handler, tells the caller that no cursor was set here.
bool CPixeditView::OnSetCursor(std::int32_t hitTest, std::int32_t message) {
    if (!IsToolId(m_nTool)) return false;
    const SetCursorHandler handler = m_pTables->setCursor[ToolSlot(m_nTool)];
    return handler ? handler(*this, hitTest, message) : false;
}

// Gives false even when the tool had a handler, so the key is not reported as used up. OnKeyUp()
// does the same.
bool CPixeditView::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (!IsToolId(m_nTool)) return false;
    const KeyHandler handler = m_pTables->keyDown[ToolSlot(m_nTool)];
    if (handler) handler(*this, key, repeat, flags);
    return false;
}

bool CPixeditView::OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (!IsToolId(m_nTool)) return false;
    const KeyHandler handler = m_pTables->keyUp[ToolSlot(m_nTool)];
    if (handler) handler(*this, key, repeat, flags);
    return false;
}

bool CPixeditView::OnCommand(std::int32_t id) {
    // Both commands count as handled even when the tool has no handler for them.
    if (id == kCmdCancel || id == kCmdCommit) {
        if (IsToolId(m_nTool)) {
            const ToolHandler handler = id == kCmdCancel ? m_pTables->cancel[ToolSlot(m_nTool)]
                                                         : m_pTables->commit[ToolSlot(m_nTool)];
            if (handler) handler(*this);
        }
        return true;
    }
    if (id == kCmdUndo || id == kCmdRedo) {
        if (!m_pFrame) return false;
        m_pFrame->OnUndoRedo(id);
        // Released after the step, so a drag begun before it does not carry on over the changed
        // image.
        ReleaseCapture();
        return true;
    }
    // The command id is the tool id here. A refused switch still counts as handled.
    if (id >= 10000 && id <= 10999) {
        SelectToolThroughToolBox(*this, id);
        return true;
    }
    // Tried in this order, and the first that answers true ends the search, so each has to give
    // false for ids that are not its own.
    return OnImageCommand(id) || EditCommand(*this, id) || ViewKeyCommand(*this, id);
}

// More than a question: a yes also tidies up. The handler is asked first, and when it refuses, the
// history, the tracked rectangle and the status panes stay untouched.
bool CPixeditView::CanLeaveTool() {
    if (IsToolId(m_nTool)) {
        const LeaveHandler handler = m_pTables->leave[ToolSlot(m_nTool)];
        if (handler && !handler(*this)) return false;
    }
    // These records belong to the floating drawing of the tool being left, so they must not be
    // stepped through under the next one.
    m_drawingHistory.Clear();
    if (!m_rcTrack.isEmpty()) {
        // Repainted before it is cleared, as the rectangle is what tells where to repaint.
        RepaintRects(&m_rcTrack, 1, 0);
        m_rcTrack = {};
    }
    m_statusPanes[0].clear();
    m_statusPanes[1].clear();
    return true;
}

bool CPixeditView::SwitchTool(std::int32_t toolId) {
    // The id is checked first, so a wrong one does not end the current tool's gesture.
    if (!IsToolId(toolId) || !CanLeaveTool()) return false;
    // Picked again, the tool has been left (its gesture tidied) and stays as it is.
    if (toolId != m_nTool) SelectTool(toolId);
    return true;
}

void CPixeditView::SelectTool(std::int32_t toolId) {
    m_nPrevTool = m_nTool;
    // Set before the select handler runs, so the handler already sees the new tool as current.
    m_nTool = toolId;
    if (IsToolId(toolId))
        if (const ToolHandler handler = m_pTables->select[ToolSlot(toolId)]) handler(*this);
    // Ids from the Marquee up count as the selection group. ViewKeyCommand() uses the two
    // remembered ids to jump between the groups.
    if (toolId < ID_TOOL_MARQUEE)
        m_nLastDrawTool = toolId;
    else
        m_nLastSelectTool = toolId;
}

void CPixeditView::SetToolCursor(std::int32_t cursor) {
    m_hToolCursor = cursor;
    // The old cursor is saved before the next line overwrites it. m_hToolCursor is what
    // ReapplyToolCursor() puts back later.
    m_hPrevCursor = m_hCursor;
    m_hCursor = cursor;
}

bool CPixeditView::PointInClient(Point point) const {
    // The right and bottom edges are exclusive: a client area 200 wide takes x from 0 to 199.
    return point.x >= 0 && point.y >= 0 && point.x < m_clientSize.cx && point.y < m_clientSize.cy;
}

void CPixeditView::ShowPointerPosition(Point point) {
    const Point image = ClientToImage(point);
    const std::int32_t width = m_pFrame ? m_pFrame->width : 0;
    const std::int32_t height = m_pFrame ? m_pFrame->height : 0;
    if (image.x >= 0 && image.y >= 0 && image.x <= width && image.y <= height) {
        // "x = %d, y = %d", written without printf: the pane follows every pointer move.
        // An int32 takes at most 11 characters: the first number's room ends well before the
        // second's, also where the compiler cannot see that the conversion never fails.
        char text[48] = "x = ";
        // The first number has the 16 characters from 4 to 20, the separator takes 6 more, and at
        // least 22 are left for the second. No terminating zero is needed, as the pane is assigned
        // from two pointers.
        char* at = std::to_chars(text + 4, text + 20, image.x).ptr;
        at = std::copy_n(", y = ", 6, at);
        at = std::to_chars(at, std::end(text), image.y).ptr;
        m_statusPanes[1].assign(text, at);
    } else {
        m_statusPanes[1].clear();
    }
}

// ---- Shared handlers

void PositionMove(CPixeditView& view, std::uint32_t, Point* point) {
    if (point) view.ShowPointerPosition(*point);
}

void StandardSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorDraw);
}

namespace {

// A shown floating drawing merged (and the view repainted), a hidden one let go.
void settleOnLeave(CPixeditView& view) {
    // Read before the drawing is settled; afterwards it could no longer tell whether there was
    // something to repaint.
    const bool shown = view.DrawingShown();
    if (view.m_pCurrentDrawing) view.SettleCurrentDrawing(true);
    if (shown) view.Invalidate(nullptr);
}

}  // namespace

// Captured with no handle hit means a new shape is still being drawn, and the tool stays. A
// drawing that is merely being moved does not hold the tool back. Capture is left as it is on
// success.
bool StandardLeave(CPixeditView& view) {
    if (view.m_bCapture && view.m_nHitHandle < 0) return false;
    settleOnLeave(view);
    return true;
}

// Does not refuse, unlike StandardLeave(): a selection drag under way simply ends with the
// capture.
bool SettleLeave(CPixeditView& view) {
    settleOnLeave(view);
    view.ReleaseCapture();
    return true;
}

bool LeaveAndRelease(CPixeditView& view) {
    // On a refusal capture has to stay, since the shape being drawn still depends on it.
    if (!StandardLeave(view)) return false;
    view.ReleaseCapture();
    return true;
}

bool RefuseWhileCaptured(CPixeditView& view) {
    return !view.m_bCapture;
}

// Capture goes even when no drawing is shown, so the command also ends a gesture that has left
// nothing to merge.
void StandardCommit(CPixeditView& view) {
    if (view.DrawingShown()) {
        view.MergeCurrentDrawing(true, false);
        view.Invalidate(nullptr);
    }
    view.ReleaseCapture();
}

// During a drag the shape is not merged and capture is kept, so the gesture can go on; the view is
// repainted either way.
void ShapeCommit(CPixeditView& view) {
    if (!view.m_bCapture && view.DrawingShown()) view.MergeCurrentDrawing(true, false);
    view.Invalidate(nullptr);
}

void ClickCommit(CPixeditView& view, std::uint32_t, Point* point) {
    // A double click outside the client area, possible while the mouse is captured, commits
    // nothing.
    if (point && view.PointInClient(*point)) StandardCommit(view);
}

void ShapeClickCommit(CPixeditView& view, std::uint32_t, Point* point) {
    if (point && view.PointInClient(*point)) ShapeCommit(view);
}

void ReleaseCaptureCommit(CPixeditView& view) {
    view.ReleaseCapture();
}

void ButtonPress(CPixeditView& view, int button, std::uint32_t flags, Point* point, PressHandler press) {
    // Flags other than 0 mean that a press is still being handled, so one that arrives from within
    // its handler is ignored.
    if (view.m_nButtonFlags != 0 || !press) return;
    static constexpr std::uint32_t kButtonBits[] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};
    // Adding the button's own bit makes the value differ from 0 even if the caller passed no
    // flags. The button must be 0, 1 or 2, as it indexes the array.
    view.m_nButtonFlags = flags | kButtonBits[button];
    const ColorRef colour = button == 0 ? view.m_crLeft : button == 1 ? view.m_crMiddle : view.m_crRight;
    // Shift swaps the last two arguments: the background colour takes the place of the button's
    // colour and the other way round.
    if (flags & MK_SHIFT)
        press(view, flags, point, view.m_crBackground, colour);
    else
        press(view, flags, point, colour, view.m_crBackground);
    // Cleared last, or every later press would be turned away at the top.
    view.m_nButtonFlags = 0;
}

// ---- The gesture

void DrawingPress(CPixeditView& view, std::uint32_t flags, const Point& point, ColorRef paint,
                  DrawingBuilder build, std::int32_t cursor) {
    // The press either grabs the floating drawing or starts a new one. In the second case a
    // drawing that was missed is merged into the image first.
    if (!view.PointInClient(point)) return;
    // Once this is done, a drawing still there is taken as the one on view.
    view.DropHiddenDrawing();
    raster::DeviceContext dc;
    view.SetViewMapping(dc);
    const Point image = view.ClientToImage(dc, point);
    if (view.m_pCurrentDrawing) {
        // -1 means the drawing is not open for moving: the press then goes straight to the merge,
        // even inside its bounds. DrawingCancel() sets INT_MAX to open it.
        if (view.m_nHitHandle != -1) {
            view.m_nHitHandle = view.m_pCurrentDrawing->HitTestHandle(&dc, image, 0, 0);
            // The handles come first here, and the bounds count only when none was hit.
            if (view.m_nHitHandle == -1 && RectContains(view.m_pCurrentDrawing->m_bounds, image))
                view.m_nHitHandle = INT_MAX;
        }
        if (view.m_nHitHandle < 0) {
            // Copied by value, because the merge may do away with the drawing that holds the
            // bounds. The margin of 4 also wipes what was drawn just outside them.
            const Rect covered = view.m_pCurrentDrawing->m_bounds;
            view.MergeCurrentDrawing(true, false);
            view.RepaintRects(&covered, 1, 4);
        } else {
            if (flags & MK_CONTROL) view.MergeCurrentDrawing(true, true);
            // The start of the drag: DrawingMoveRelease() later takes the distance from m_ptDown
            // as the recorded move.
            view.m_ptLast = view.m_ptDown = image;
        }
    }
    view.m_rcTrack = {};
    // A drawing that is still there was grabbed above, so the press starts a move and must not
    // build another.
    if (view.m_pCurrentDrawing) {
        view.SetToolCursor((flags & MK_CONTROL) ? kCursorCopyMove : kCursorMove);
        view.SetCapture();
        return;
    }
    view.SetToolCursor(cursor);
    // Capture together with -1 is how StandardLeave() and DrawingMoveGrabbed() recognise a shape
    // that is still being drawn.
    view.m_nHitHandle = -1;
    // Called before the build, so the new drawing starts with an empty drawing history.
    view.BeginNewDrawing();
    view.m_pCurrentDrawing = build ? build(view, image, paint) : nullptr;
    view.m_drawingState = {};
    if (view.m_pCurrentDrawing) view.Invalidate(&view.m_pCurrentDrawing->m_bounds);
    // Taken even if the builder gave nothing, so the moves and the release still come to this
    // view.
    view.SetCapture();
}

void DrawingMoveGrabbed(CPixeditView& view, const Point& point) {
    // While a new shape is drawn the handle is -1 and this does nothing, so a tool's move handler
    // may call it for either kind of drag.
    if (!view.m_bCapture || view.m_nHitHandle < 0) return;
    const Point image = view.ClientToImage(point);
    view.OffsetCurrentDrawing({image.x - view.m_ptLast.x, image.y - view.m_ptLast.y});
    view.m_ptLast = image;
}

void DrawingMoveRelease(CPixeditView& view, const Point& point) {
    if (!view.m_bCapture || view.m_nHitHandle < 0) return;
    // The last step moves m_ptLast to the release point, which the record below is measured from.
    // Pressed at 10,10 and released at 15,12, the move is 5,2.
    DrawingMoveGrabbed(view, point);
    view.PushDrawingMove({view.m_ptLast.x - view.m_ptDown.x, view.m_ptLast.y - view.m_ptDown.y});
    view.ReleaseCapture();
    if (view.m_pFrame) view.m_pFrame->RefreshAllViews();
}

// Undoes the whole drag in one step and makes no record. It relies on m_ptCursor being the point
// the drawing last followed: pressed at 10,10 and now at 15,12, it moves by -5,-2.
void DrawingMoveBack(CPixeditView& view) {
    const Point image = view.ClientToImage(view.m_ptCursor);
    view.OffsetCurrentDrawing({view.m_ptDown.x - image.x, view.m_ptDown.y - image.y});
    view.ReleaseCapture();
}

// m_nPosition counts the records in effect, so the one to undo lies just below it. At position 3
// the step goes to 2 and undoes record 2, which stays in the list. False means there was nothing
// to step back.
bool DrawingHistoryStepBack(CPixeditView& view) {
    UndoHistory& history = view.m_drawingHistory;
    if (history.m_nPosition <= 0 || history.m_nPosition > history.size()) return false;
    --history.m_nPosition;
    CAction& record = *history.m_records[static_cast<std::size_t>(history.m_nPosition)];
    record.Undo();
    record.Refresh();
    return true;
}

void DrawingStepBack(CPixeditView& view) {
    // With no step left the drawing is hidden, not destroyed; the next press drops it through
    // DropHiddenDrawing().
    if (!DrawingHistoryStepBack(view)) view.SetDrawingShown(false);
}

void DrawingCancel(CPixeditView& view) {
    if (!view.DrawingShown()) return;
    // A handle of 0 or more, INT_MAX included, means the drawing is open for moving.
    const bool moving = view.m_nHitHandle >= 0;
    // A drag that is moving the drawing is taken back whole. A shape still being drawn, or a
    // drawing open for moving but not held, goes back one recorded step.
    if (view.m_bCapture && moving) {
        DrawingMoveBack(view);
    } else if (view.m_bCapture || moving) {
        DrawingStepBack(view);
        view.ReleaseCapture();
    } else {
        // Neither held nor open: the first cancel does not undo anything but opens the drawing, so
        // the next press can grab it and the next cancel steps back.
        view.m_nHitHandle = INT_MAX;
        const Rect& b = view.m_pCurrentDrawing->m_bounds;
        // The margin of 4 takes in what is drawn around the edges: bounds from 10 to 20 are
        // repainted from 6 to 24.
        const Rect area{b.left - 4, b.top - 4, b.right + 4, b.bottom + 4};
        view.Invalidate(&area);
    }
}

}  // namespace kel::pixedit
