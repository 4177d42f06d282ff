// The tool tables and the routing of input to the current tool, and the gesture of the drawing
// tools around the floating drawing, with a tool that draws a pen stroke.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "pixedit/CanvasTools.h"
#include "pixedit/EditorKeys.h"
#include "pixedit/ToolDispatch.h"
#include "pixedit/UndoRecords.h"
#include "pixeditmodel/Stroke.h"

namespace kel::pixedit {
namespace {

using raster::ColorRef;
using raster::Point;
using raster::Rect;
using viewtest::makeLayers;

// ---- The matrix

// Columns: L, M, R down; move; L, M, R up; double click; timer; set cursor; key down, key up;
// select; leave; cancel; commit. "-" an empty slot, "o" a tool's own handler (or another tool's),
// else the shared handler of that name.
constexpr int kColumns = 16;
// One row holds a tool's command id and its cells in the column order listed above. A row with
// fewer than sixteen strings would still compile and leave null pointers at its end, and the test
// builds a std::string from each cell, so keep the rows full.
struct Row {
    std::int32_t tool;
    const char* cells[kColumns];
};
// clang-format off
const Row kMatrix[] = {
    {10010, {"o","o","o", "o", "o","o","o", "-",                "-","o", "-","-", "StandardSelect","RefuseWhileCaptured","o","ReleaseCaptureCommit"}},
    {10020, {"o","o","o", "o", "o","o","o", "ClickCommit",      "-","ReapplyToolCursor", "-","-", "StandardSelect","StandardLeave",      "o","StandardCommit"}},
    {10030, {"o","o","o", "o", "o","o","o", "ClickCommit",      "o","ReapplyToolCursor", "-","-", "o",             "LeaveAndRelease",    "o","StandardCommit"}},
    {10040, {"o","o","o", "o", "o","o","o", "ClickCommit",      "-","ReapplyToolCursor", "-","-", "StandardSelect","LeaveAndRelease",    "o","StandardCommit"}},
    {10050, {"o","o","o", "o", "o","o","o", "o",                "-","ReapplyToolCursor", "-","-", "StandardSelect","StandardLeave",      "o","o"}},
    {10060, {"o","o","o", "o", "o","o","o", "o",                "-","ReapplyToolCursor", "-","-", "StandardSelect","StandardLeave",      "o","o"}},
    {10070, {"-","-","-", "-", "-","-","-", "-",                "-","-", "-","-", "-",             "-",                  "-","-"}},
    {10080, {"o","o","o", "o", "o","o","o", "ShapeClickCommit", "-","ReapplyToolCursor", "-","-", "StandardSelect","StandardLeave",      "o","ShapeCommit"}},
    {10090, {"o","o","o", "o", "o","o","o", "ShapeClickCommit", "-","ReapplyToolCursor", "-","-", "StandardSelect","StandardLeave",      "o","ShapeCommit"}},
    {10100, {"-","-","-", "PositionMove", "-","-","-", "-",                "-","-", "-","-", "-",             "-",                  "-","-"}},
    {10110, {"o","o","o", "o", "o","o","o", "ClickCommit",      "-","ReapplyToolCursor", "-","-", "o",             "o",                  "o","StandardCommit"}},
    {10120, {"o","o","o", "o", "o","o","o", "ClickCommit",      "-","ReapplyToolCursor", "-","-", "o",             "o",                  "o","StandardCommit"}},
    {10130, {"LBucket","MBucket","RBucket", "BucketMove", "-","-","-", "-", "-","BucketSetCursor", "-","-", "BucketSelect","BucketLeave", "BucketCancel","-"}},
    {10140, {"EyedropperLPress","EyedropperMPress","EyedropperRPress", "EyedropperMove", "-","-","-", "-", "-","EyedropperSetCursor", "-","-", "EyedropperSelect","ViewToolLeave", "EyedropperCancel","-"}},
    {10150, {"PanPress","-","-", "PanMove", "PanRelease","PanRelease","PanRelease", "-", "-","PanSetCursor", "-","-", "PanSelect","ViewToolLeave", "PanCancel","-"}},
    {10160, {"ZoomLPress","PanPress","ZoomRPress", "ZoomMove", "-","PanRelease","-", "-", "-","ReapplyToolCursor", "ZoomKey","ZoomKey", "PanSelect","ViewToolLeave", "PanCancel","-"}},
    {10170, {"MarqueePress","MarqueePress","MarqueePress", "MarqueeMove", "MarqueeRelease","MarqueeRelease","MarqueeRelease", "-", "-","ReapplyToolCursor", "-","-", "MarqueeSelect","SettleLeave", "SelectionCancel","SelectionCommit"}},
    {10180, {"WandPress","-","-", "WandMove", "WandRelease","-","-", "-", "-","ReapplyToolCursor", "-","-", "WandSelect","SettleLeave", "SelectionCancel","SelectionCommit"}},
};
// clang-format on

// The slot of each column in a table set, as an untyped pointer.
const void* cell(const ToolTables& t, int column, std::size_t slot) {
    // The case numbers must stay in step with the column order of the matrix. Column 15, commit,
    // is the default branch, so any index outside 0 to 14 reads the commit table as well.
    switch (column) {
        case 0:
            // The tables hold function pointers of different signatures. Casting them all to const
            // void* gives one type that can be compared with nullptr and with the addresses in the
            // test's map.
            return reinterpret_cast<const void*>(t.lButtonDown[slot]);
        case 1:
            return reinterpret_cast<const void*>(t.mButtonDown[slot]);
        case 2:
            return reinterpret_cast<const void*>(t.rButtonDown[slot]);
        case 3:
            return reinterpret_cast<const void*>(t.mouseMove[slot]);
        case 4:
            return reinterpret_cast<const void*>(t.lButtonUp[slot]);
        case 5:
            return reinterpret_cast<const void*>(t.mButtonUp[slot]);
        case 6:
            return reinterpret_cast<const void*>(t.rButtonUp[slot]);
        case 7:
            return reinterpret_cast<const void*>(t.dblClk[slot]);
        case 8:
            return reinterpret_cast<const void*>(t.toolTimer[slot]);
        case 9:
            return reinterpret_cast<const void*>(t.setCursor[slot]);
        case 10:
            return reinterpret_cast<const void*>(t.keyDown[slot]);
        case 11:
            return reinterpret_cast<const void*>(t.keyUp[slot]);
        case 12:
            return reinterpret_cast<const void*>(t.select[slot]);
        case 13:
            return reinterpret_cast<const void*>(t.leave[slot]);
        case 14:
            return reinterpret_cast<const void*>(t.cancel[slot]);
        default:
            return reinterpret_cast<const void*>(t.commit[slot]);
    }
}

// The shared handlers and the tools' own named ones sit in their slots, the empty slots stay
// empty (so keys reach only the Zoom tool, and Enter nothing of the bucket and view tools); the
// other tools' own handlers join as the tools are built.
TEST(ToolTables, SharedHandlersAndEmptySlotsFollowTheMatrix) {
    // The map ties the names used in the matrix to function addresses. The three bucket presses
    // share BucketPress but are separate template instances, one per button, so a press handler
    // placed in the wrong button's table shows up as a different address.
    const std::map<std::string, const void*> shared = {
        {"StandardSelect", reinterpret_cast<const void*>(&StandardSelect)},
        {"StandardLeave", reinterpret_cast<const void*>(&StandardLeave)},
        {"LeaveAndRelease", reinterpret_cast<const void*>(&LeaveAndRelease)},
        {"RefuseWhileCaptured", reinterpret_cast<const void*>(&RefuseWhileCaptured)},
        {"StandardCommit", reinterpret_cast<const void*>(&StandardCommit)},
        {"ShapeCommit", reinterpret_cast<const void*>(&ShapeCommit)},
        {"ClickCommit", reinterpret_cast<const void*>(&ClickCommit)},
        {"ShapeClickCommit", reinterpret_cast<const void*>(&ShapeClickCommit)},
        {"ReleaseCaptureCommit", reinterpret_cast<const void*>(&ReleaseCaptureCommit)},
        {"PositionMove", reinterpret_cast<const void*>(&PositionMove)},
        // The Paint Bucket, selection and view tools.
        {"LBucket", reinterpret_cast<const void*>(&LButtonPress<BucketPress>)},
        {"MBucket", reinterpret_cast<const void*>(&MButtonPress<BucketPress>)},
        {"RBucket", reinterpret_cast<const void*>(&RButtonPress<BucketPress>)},
        {"BucketMove", reinterpret_cast<const void*>(&BucketMove)},
        {"BucketSetCursor", reinterpret_cast<const void*>(&BucketSetCursor)},
        {"BucketSelect", reinterpret_cast<const void*>(&BucketSelect)},
        {"BucketLeave", reinterpret_cast<const void*>(&BucketLeave)},
        {"BucketCancel", reinterpret_cast<const void*>(&BucketCancel)},
        {"EyedropperLPress", reinterpret_cast<const void*>(&EyedropperLPress)},
        {"EyedropperMPress", reinterpret_cast<const void*>(&EyedropperMPress)},
        {"EyedropperRPress", reinterpret_cast<const void*>(&EyedropperRPress)},
        {"EyedropperMove", reinterpret_cast<const void*>(&EyedropperMove)},
        {"EyedropperSetCursor", reinterpret_cast<const void*>(&EyedropperSetCursor)},
        {"EyedropperSelect", reinterpret_cast<const void*>(&EyedropperSelect)},
        {"EyedropperCancel", reinterpret_cast<const void*>(&EyedropperCancel)},
        {"ViewToolLeave", reinterpret_cast<const void*>(&ViewToolLeave)},
        {"PanPress", reinterpret_cast<const void*>(&PanPress)},
        {"PanMove", reinterpret_cast<const void*>(&PanMove)},
        {"PanRelease", reinterpret_cast<const void*>(&PanRelease)},
        {"PanSetCursor", reinterpret_cast<const void*>(&PanSetCursor)},
        {"PanSelect", reinterpret_cast<const void*>(&PanSelect)},
        {"PanCancel", reinterpret_cast<const void*>(&PanCancel)},
        {"ZoomLPress", reinterpret_cast<const void*>(&ZoomLPress)},
        {"ZoomRPress", reinterpret_cast<const void*>(&ZoomRPress)},
        {"ZoomMove", reinterpret_cast<const void*>(&ZoomMove)},
        {"ZoomKey", reinterpret_cast<const void*>(&ZoomKey)},
        {"ReapplyToolCursor", reinterpret_cast<const void*>(&ReapplyToolCursor)},
        {"MarqueePress", reinterpret_cast<const void*>(&MarqueePress)},
        {"MarqueeMove", reinterpret_cast<const void*>(&MarqueeMove)},
        {"MarqueeRelease", reinterpret_cast<const void*>(&MarqueeRelease)},
        {"MarqueeSelect", reinterpret_cast<const void*>(&MarqueeSelect)},
        {"WandPress", reinterpret_cast<const void*>(&WandPress)},
        {"WandMove", reinterpret_cast<const void*>(&WandMove)},
        {"WandRelease", reinterpret_cast<const void*>(&WandRelease)},
        {"WandSelect", reinterpret_cast<const void*>(&WandSelect)},
        {"SettleLeave", reinterpret_cast<const void*>(&SettleLeave)},
        {"SelectionCancel", reinterpret_cast<const void*>(&SelectionCancel)},
        {"SelectionCommit", reinterpret_cast<const void*>(&SelectionCommit)},
    };
    // This compares 18 tools by 16 columns, 288 cells. The matrix names a tool by its command id,
    // and ToolSlot turns that id into the table index.
    for (const Row& row : kMatrix) {
        for (int column = 0; column < kColumns; ++column) {
            const std::string want = row.cells[column];
            const void* have = cell(kToolTables, column, ToolSlot(row.tool));
            // A slot marked empty has to be a null pointer, since a null slot is what makes the
            // view take its fallback, as the routing test below shows with the Pan tool.
            if (want == "-") {
                EXPECT_EQ(have, nullptr) << row.tool << " column " << column;
            } else if (want != "o") {
                // A cell marked "o" matches neither branch, so nothing is checked for it, not even
                // that the slot is filled. For a named cell, at() throws when the name is not in
                // the map, so a misspelt name fails the test instead of passing unnoticed.
                EXPECT_EQ(have, shared.at(want)) << row.tool << " column " << column;
            }
        }
    }
    // Slot 0 belongs to no row of the matrix and must be empty in all the columns. The recording
    // tables below start at slot 1 for the same reason.
    for (int column = 0; column < kColumns; ++column) EXPECT_EQ(cell(kToolTables, column, 0), nullptr);
}

// ---- Routing, with a handler in every slot that records what reached it

std::vector<std::string> g_log;

// An entry is the event name and the view's current tool at the moment of the call, such as "timer
// 10040". It does not show which slot was called, but it does show whether a handler ran before or
// after m_nTool changed.
void record(const CPixeditView& view, const char* event) {
    g_log.push_back(std::string(event) + " " + std::to_string(view.m_nTool));
}
// Table slots are plain function pointers and can carry no state, so the event is fixed as a
// template argument. E indexes names and must lie between 0 and 7; recordingTables pairs the
// numbers with the tables in this same order.
template <int E>
void mouseRecorder(CPixeditView& view, std::uint32_t, Point*) {
    static constexpr const char* names[] = {"ldown", "mdown", "rdown", "move", "lup", "mup", "rup", "dbl"};
    record(view, names[E]);
}
void timerRecorder(CPixeditView& view) {
    record(view, "timer");
}
// The answer true is what lets the routing test tell a handled cursor event from the fallback,
// where OnSetCursor returns false.
bool cursorRecorder(CPixeditView& view, std::int32_t, std::int32_t) {
    record(view, "cursor");
    return true;
}
void keyDownRecorder(CPixeditView& view, std::uint32_t, std::uint32_t, std::uint32_t) {
    record(view, "keydown");
}
void keyUpRecorder(CPixeditView& view, std::uint32_t, std::uint32_t, std::uint32_t) {
    record(view, "keyup");
}
void selectRecorder(CPixeditView& view) {
    record(view, "select");
}
// The answer leaveRecorder gives, kept in a global because a handler has no state of its own. It
// keeps its value between tests, so a test that depends on it sets it first.
bool g_leaveAnswer = true;
bool leaveRecorder(CPixeditView& view) {
    record(view, "leave");
    return g_leaveAnswer;
}
void cancelRecorder(CPixeditView& view) {
    record(view, "cancel");
}
void commitRecorder(CPixeditView& view) {
    record(view, "commit");
}

// Builds tables in which each filled slot logs its event. Slots skipped here keep what ToolTables
// gives them on construction, and the routing test relies on that being empty. The view stores a
// pointer to the tables, so callers keep the result in a named local while events are sent.
ToolTables recordingTables(bool emptyPan) {
    ToolTables t;
    for (std::size_t slot = 1; slot < kToolSlots; ++slot) {
        // With emptyPan set, the Pan tool gets no handlers at all, which gives the routing test
        // one tool that has to fall back for every event.
        if (emptyPan && slot == ToolSlot(ID_TOOL_PAN)) continue;
        t.lButtonDown[slot] = mouseRecorder<0>;
        t.mButtonDown[slot] = mouseRecorder<1>;
        t.rButtonDown[slot] = mouseRecorder<2>;
        t.mouseMove[slot] = mouseRecorder<3>;
        t.lButtonUp[slot] = mouseRecorder<4>;
        t.mButtonUp[slot] = mouseRecorder<5>;
        t.rButtonUp[slot] = mouseRecorder<6>;
        t.dblClk[slot] = mouseRecorder<7>;
        t.toolTimer[slot] = timerRecorder;
        t.setCursor[slot] = cursorRecorder;
        t.keyDown[slot] = keyDownRecorder;
        t.keyUp[slot] = keyUpRecorder;
        t.select[slot] = selectRecorder;
        t.leave[slot] = leaveRecorder;
        t.cancel[slot] = cancelRecorder;
        t.commit[slot] = commitRecorder;
    }
    return t;
}

// Every event of every tool reaches the current tool's slot, or takes its fallback when the slot
// is empty.
TEST(ToolRouting, EveryEventReachesTheCurrentToolOrFallsBack) {
    PixeditImage image;
    makeLayers(image, 8, 8, 1);
    CPixeditView& view = *image.m_pActiveView;
    view.OnSize(100, 100);
    const ToolTables tables = recordingTables(true);
    view.m_pTables = &tables;
    for (std::int32_t tool = 10010; tool <= 10180; tool += 10) {
        // The tool is set directly, not through OnCommand, so that no leave or select entry gets
        // into the log.
        view.m_nTool = tool;
        const bool empty = tool == ID_TOOL_PAN;
        g_log.clear();
        const Point p{5, 5};
        // Button numbers are 0 for left, 1 for middle and 2 for right. The flags name just the
        // pressed button, because a second held button would keep the event from the tool, as the
        // next test shows.
        EXPECT_EQ(view.OnButtonDown(0, MK_LBUTTON, p), !empty);
        EXPECT_EQ(view.OnButtonDown(1, MK_MBUTTON, p), !empty);
        EXPECT_EQ(view.OnButtonDown(2, MK_RBUTTON, p), !empty);
        EXPECT_EQ(view.OnMouseMove(0, p), !empty);
        EXPECT_EQ(view.OnButtonUp(0, 0, p), !empty);
        EXPECT_EQ(view.OnButtonUp(1, 0, p), !empty);
        EXPECT_EQ(view.OnButtonUp(2, 0, p), !empty);
        EXPECT_EQ(view.OnDblClk(2, MK_RBUTTON, p), !empty);
        // A tool's timer carries the tool's own command id, so the id must equal the current tool
        // for the event to arrive.
        EXPECT_EQ(view.OnTimer(tool), !empty);
        EXPECT_EQ(view.OnSetCursor(1, 0x200), !empty);
        // Keys go on to the default processing in any case.
        EXPECT_FALSE(view.OnKeyDown('A', 1, 0));
        EXPECT_FALSE(view.OnKeyUp('A', 1, 0));
        // Cancel and commit report true even when the slot is empty, so their return value cannot
        // show whether the tool was reached. The log comparison below does that.
        EXPECT_TRUE(view.OnCommand(kCmdCancel));
        EXPECT_TRUE(view.OnCommand(kCmdCommit));
        const std::string t = " " + std::to_string(tool);
        // The fourteen entries stand in the order of the calls above, so the comparison also
        // catches an event that reached the handler of another one. Select and leave are absent
        // because no tool switch takes place.
        const std::vector<std::string> all = {
            "ldown" + t, "mdown" + t, "rdown" + t,  "move" + t,    "lup" + t,   "mup" + t,    "rup" + t,
            "dbl" + t,   "timer" + t, "cursor" + t, "keydown" + t, "keyup" + t, "cancel" + t, "commit" + t};
        EXPECT_EQ(g_log, empty ? std::vector<std::string>{} : all) << tool;
    }
}

// A press or double click gets through when the mouse has that button and no other button is held.
// With two buttons the middle one is shut out and the right one still works; with one button just
// the left one works. Shift and Ctrl do not count as held buttons.
TEST(ToolRouting, ButtonsHeldTogetherAndFewerButtonsKeepEventsFromTheTool) {
    PixeditImage image;
    makeLayers(image, 8, 8, 1);
    CPixeditView& view = *image.m_pActiveView;
    const ToolTables tables = recordingTables(false);
    view.m_pTables = &tables;
    struct Case {
        // The first number is how many buttons the mouse is taken to have, the second is the
        // button that is pressed. In {2, 1, MK_MBUTTON, false} a middle press on a two-button
        // mouse is refused.
        int buttons, button;
        std::uint32_t flags;
        bool reaches;
    };
    const Case cases[] = {
        {3, 0, MK_LBUTTON | MK_RBUTTON, false},
        {3, 0, MK_LBUTTON | MK_MBUTTON, false},
        {3, 0, MK_LBUTTON | MK_SHIFT | MK_CONTROL, true},
        {3, 1, MK_MBUTTON, true},
        {3, 1, MK_MBUTTON | MK_LBUTTON, false},
        {3, 1, MK_MBUTTON | MK_RBUTTON, false},
        {2, 1, MK_MBUTTON, false},
        {2, 2, MK_RBUTTON, true},
        {3, 2, MK_RBUTTON | MK_MBUTTON, false},
        {1, 2, MK_RBUTTON, false},
        {1, 1, MK_MBUTTON, false},
        {1, 0, MK_LBUTTON, true},
    };
    for (const Case& c : cases) {
        view.m_nMouseButtons = c.buttons;
        g_log.clear();
        const bool down = view.OnButtonDown(c.button, c.flags, {1, 1});
        const bool up = view.OnButtonUp(c.button, c.flags & ~(MK_LBUTTON << 0), {1, 1});
        const bool dbl = view.OnDblClk(c.button, c.flags, {1, 1});
        EXPECT_EQ(down, c.reaches) << c.buttons << " buttons, button " << c.button << " flags " << c.flags;
        EXPECT_EQ(dbl, c.reaches) << c.buttons << " " << c.button;
        // The table does not fix the result for the release; the test takes OnButtonUp's own
        // answer and checks that it agrees with the log. A case that reaches the tool thus expects
        // 2 entries for press and double click, or 3 if the release was reported as handled.
        EXPECT_EQ(g_log.size(), (c.reaches ? 2u : 0u) + (up ? 1u : 0u));
    }
}

TEST(ToolRouting, TimersBlinkOrGoToTheirOwnTool) {
    PixeditImage image;
    makeLayers(image, 8, 8, 1);
    CPixeditView& view = *image.m_pActiveView;
    const ToolTables tables = recordingTables(false);
    view.m_pTables = &tables;
    view.m_nTool = ID_TOOL_PEN;
    g_log.clear();
    // An Airbrush timer left over after a switch.
    EXPECT_FALSE(view.OnTimer(ID_TOOL_AIRBRUSH));
    // Timer id 0 belongs to the view itself: it advances m_nBlink and is reported as handled
    // without going to the tool.
    EXPECT_TRUE(view.OnTimer(0));
    EXPECT_TRUE(view.OnTimer(0));
    EXPECT_EQ(view.m_nBlink, 2);
    // Checked before the Pen's own timer fires, so an empty log proves that neither the Airbrush
    // timer nor the blink reached the Pen's handler.
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(view.OnTimer(ID_TOOL_PEN));
    EXPECT_EQ(g_log, (std::vector<std::string>{"timer 10040"}));
}

TEST(ToolRouting, SwitchingAsksTheToolToLeaveEvenForItself) {
    PixeditImage image;
    makeLayers(image, 8, 8, 1);
    CPixeditView& view = *image.m_pActiveView;
    const ToolTables tables = recordingTables(false);
    view.m_pTables = &tables;
    // A record is put in the drawing history so that a successful leave can be seen to clear it.
    // The test does not set a tool first; it relies on the view starting with the Pen, whose id
    // 10040 appears in the log.
    view.m_drawingHistory.Push(std::make_unique<CDrawingMoveAction>(&view, 1, 1));
    view.m_statusPanes = {"a", "b", "c"};
    g_log.clear();
    g_leaveAnswer = true;
    EXPECT_TRUE(view.OnCommand(ID_TOOL_PEN));
    // Picked again, the tool is left but not selected anew: the previous tool stays for Tab.
    EXPECT_EQ(g_log, (std::vector<std::string>{"leave 10040"}));
    EXPECT_EQ(view.m_drawingHistory.size(), 0);
    // Leaving a tool blanks the first two status panes and keeps the third.
    EXPECT_EQ(view.m_statusPanes, (std::array<std::string, 3>{"", "", "c"}));

    g_log.clear();
    // When the tool refuses to leave, nothing may change: the Pen stays current, the drawing
    // history keeps its record, and no select is logged after the leave.
    g_leaveAnswer = false;
    view.m_drawingHistory.Push(std::make_unique<CDrawingMoveAction>(&view, 1, 1));
    view.OnCommand(ID_TOOL_MARQUEE);
    EXPECT_EQ(view.m_nTool, ID_TOOL_PEN);
    EXPECT_EQ(view.m_drawingHistory.size(), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"leave 10040"}));

    // From the Pen this goes to the Marquee and then to the Brush. The previous tool is therefore
    // the Marquee, and choosing a drawing tool leaves the remembered selection tool as it was.
    g_leaveAnswer = true;
    view.OnCommand(ID_TOOL_MARQUEE);
    view.OnCommand(ID_TOOL_BRUSH);
    EXPECT_EQ(view.m_nTool, ID_TOOL_BRUSH);
    EXPECT_EQ(view.m_nPrevTool, ID_TOOL_MARQUEE);
    EXPECT_EQ(view.m_nLastSelectTool, ID_TOOL_MARQUEE);
    EXPECT_EQ(view.m_nLastDrawTool, ID_TOOL_BRUSH);
}

// The read-out divides the distance from the image's corner by the scale. Client (27, 17) is 7
// away and gives 0, (28, 18) is 8 away and gives 1. Client (180, 90) gives 20 and 10, one past the
// last pixel, and still counts, while x = 188 would give 21 and is blank.
TEST(ToolRouting, PositionReadOutCoversTheImageWithItsEdges) {
    PixeditImage image;
    makeLayers(image, 20, 10, 1);
    CPixeditView& view = *image.m_pActiveView;
    view.OnSize(200, 100);  // scale 8: the image at (20, 10)
    view.m_nTool = ID_TOOL_POSITION;
    struct Case {
        Point client;
        const char* text;
    };
    // Client (19, 50) and (50, 9) lie one step before the image. Plain integer division would turn
    // -1 / 8 into 0, so the blank text shows that positions before the edge are not rounded into
    // the first pixel. The blank cases follow filled ones, so they also show that old text is
    // cleared.
    for (const Case& c :
         {Case{{20, 10}, "x = 0, y = 0"}, Case{{27, 17}, "x = 0, y = 0"}, Case{{28, 18}, "x = 1, y = 1"},
          Case{{180, 90}, "x = 20, y = 10"}, Case{{19, 50}, ""}, Case{{188, 50}, ""}, Case{{50, 9}, ""}}) {
        EXPECT_TRUE(view.OnMouseMove(0, c.client));
        EXPECT_EQ(view.m_statusPanes[1], c.text) << c.client.x << "," << c.client.y;
    }
}

// ---- The gesture, with a Pen-like tool in the Pen's slots

std::unique_ptr<CContents> buildStroke(CPixeditView&, Point at, ColorRef paint) {
    // The factory handed to DrawingPress: it makes a stroke of one point, in image coordinates,
    // and passes ownership to the caller. The bounds are computed last because they depend on the
    // point set just before.
    auto stroke = std::make_unique<CStroke>();
    stroke->m_penColour = stroke->m_fillColour = paint;
    stroke->m_points = {at};
    stroke->RecalcBounds(nullptr);
    return stroke;
}
// Counts runs of the press handlers. Both strokePress and nestedPress raise it, so a test that
// reads it has to reset it first.
int g_presses = 0;
// The shared DrawingPress decides what the press means: grab the floating drawing, or merge it and
// start a new one with buildStroke. The paint colour has already been chosen by the LButtonPress
// or RButtonPress wrapper around this function.
void strokePress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef) {
    ++g_presses;
    DrawingPress(view, flags, *point, paint, buildStroke, kCursorDraw);
}
void strokeMove(CPixeditView& view, std::uint32_t, Point* point) {
    // Without the capture no gesture is under way, and there may be no current drawing to extend.
    if (!view.m_bCapture) return;
    // A hit handle of 0 or more means that the drawing has been grabbed, so the move shifts it.
    // While a new stroke is being drawn the handle is negative and the move adds a point instead.
    if (view.m_nHitHandle >= 0) return DrawingMoveGrabbed(view, *point);
    // Points are kept in image coordinates, so the client position is converted first, and the
    // bounds are then recomputed to take in the new point.
    view.m_pCurrentDrawing->m_points.push_back(view.ClientToImage(*point));
    view.m_pCurrentDrawing->RecalcBounds(nullptr);
}
// A grabbed drawing is finished by the shared release, which needs the final position. A new
// stroke just gives up the capture and stays floating; the release adds no point, so the fixture's
// stroke() yields two points, from the press and the move.
void strokeRelease(CPixeditView& view, std::uint32_t, Point* point) {
    if (view.m_bCapture && view.m_nHitHandle >= 0) return DrawingMoveRelease(view, *point);
    view.ReleaseCapture();
}
// Sends a second press to the view from inside the first. If the view let it through, this handler
// would call itself without end.
void nestedPress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef, ColorRef) {
    ++g_presses;
    view.OnButtonDown(0, flags, *point);
}

// A view on a 20 by 20 image, with the stroke tool placed in the Pen's slots. The view points at
// this object's own tables member, so a Gesture must not be copied or moved.
struct Gesture {
    PixeditImage image;
    CPixeditView* view = nullptr;
    // A copy of the real tables: slots not replaced in the constructor, such as leave and commit,
    // keep their real handlers. Because the view holds a pointer, a test may still swap a slot
    // after construction.
    ToolTables tables = kToolTables;
    Gesture() {
        makeLayers(image, 20, 20, 1);
        view = image.m_pActiveView;
        view->OnSize(200, 200);  // scale 8, image at (20, 20)
        const std::size_t pen = ToolSlot(ID_TOOL_PEN);
        tables.lButtonDown[pen] = LButtonPress<strokePress>;
        tables.rButtonDown[pen] = RButtonPress<strokePress>;
        tables.mouseMove[pen] = strokeMove;
        tables.lButtonUp[pen] = strokeRelease;
        tables.rButtonUp[pen] = strokeRelease;
        tables.cancel[pen] = DrawingCancel;
        view->m_pTables = &tables;
        view->m_nTool = ID_TOOL_PEN;
    }
    // The client position of the middle of an image pixel: pixel (2, 2) gives 20 + 16 + 4 = 40 on
    // both axes. Aiming at the middle keeps the way back, 20 / 8 rounded down to 2, clear of pixel
    // borders.
    static Point at(int x, int y) { return {20 + 8 * x + 4, 20 + 8 * y + 4}; }
    // One full gesture of press, a single move and release. The release flags drop the button
    // bits, since the button is up by then, but keep Shift and Ctrl.
    void stroke(int x0, int y0, int x1, int y1, std::uint32_t flags = MK_LBUTTON, int button = 0) {
        view->OnButtonDown(button, flags, at(x0, y0));
        view->OnMouseMove(flags, at(x1, y1));
        view->OnButtonUp(button, flags & ~(MK_LBUTTON | MK_RBUTTON), at(x1, y1));
    }
    // Reads the layer itself, so a floating drawing does not show here until it is merged. In
    // these tests white, 0xFFFFFF, means untouched.
    ColorRef pixel(int x, int y) const { return raster::getPixel(*view->m_pLayerBitmap, x, y); }
};

TEST(DrawingGesture, SecondStrokeMergesTheFirstAndUndoHidesThenUndoes) {
    Gesture g;
    g.stroke(2, 2, 8, 2);
    EXPECT_TRUE(g.view->DrawingShown());
    EXPECT_FALSE(g.view->m_bCapture);
    EXPECT_EQ(g.pixel(5, 2), 0xFFFFFFu);
    // The press of the second stroke lies away from the first one and merges it: row 2 turns black
    // with one image record, while row 10 is still white because the new stroke floats.
    g.stroke(2, 10, 8, 10);
    EXPECT_EQ(g.view->m_imageHistory.size(), 1);
    EXPECT_EQ(g.pixel(5, 2), 0u);
    EXPECT_EQ(g.pixel(5, 10), 0xFFFFFFu);
    // The first Undo just hides the floating stroke and leaves the layer alone. With nothing
    // floating in view, the second Undo takes back the merge.
    g.view->OnCommand(kCmdUndo);
    EXPECT_EQ(g.view->m_drawingState.visible, 0);
    EXPECT_EQ(g.pixel(5, 2), 0u);
    g.view->OnCommand(kCmdUndo);
    EXPECT_EQ(g.pixel(5, 2), 0xFFFFFFu);
    EXPECT_EQ(g.view->m_imageHistory.m_nPosition, 0);
}

TEST(DrawingGesture, EscShowsHandlesThenGrabMoveAndMergeOutside) {
    Gesture g;
    g.stroke(2, 2, 8, 2);
    g.view->OnCommand(kCmdCancel);
    // Esc keeps the drawing and sets the hit handle to INT_MAX, a value that passes the handlers'
    // test for 0 or more.
    EXPECT_EQ(g.view->m_nHitHandle, INT_MAX);
    // Grab inside and drag four pixels down.
    g.view->OnButtonDown(0, MK_LBUTTON, Gesture::at(5, 2));
    EXPECT_TRUE(g.view->m_bCapture);
    EXPECT_EQ(g.view->m_hCursor, kCursorMove);
    EXPECT_EQ(g.view->m_imageHistory.size(), 0);
    g.view->OnMouseMove(MK_LBUTTON, Gesture::at(5, 4));
    // The release point counts, not the last move. From the press at row 2 to the release at row 6
    // the shift is 4, so the first point goes from (2, 2) to (2, 6), and the whole drag leaves one
    // record in the drawing history.
    g.view->OnButtonUp(0, 0, Gesture::at(5, 6));
    EXPECT_EQ(g.view->m_pCurrentDrawing->m_points.front(), (Point{2, 6}));
    EXPECT_EQ(g.view->m_drawingHistory.size(), 1);
    // Undo moves it back, Redo again.
    g.view->OnCommand(kCmdUndo);
    EXPECT_EQ(g.view->m_pCurrentDrawing->m_points.front(), (Point{2, 2}));
    g.view->OnCommand(kCmdRedo);
    EXPECT_EQ(g.view->m_pCurrentDrawing->m_points.front(), (Point{2, 6}));
    // A press outside merges it where it lies and starts a new stroke.
    g.view->OnButtonDown(0, MK_LBUTTON, Gesture::at(15, 15));
    EXPECT_EQ(g.view->m_imageHistory.size(), 1);
    EXPECT_EQ(g.pixel(5, 6), 0u);
    // Row 2 is still white: the stroke was merged at its new place and never left a mark at the
    // old one.
    EXPECT_EQ(g.pixel(5, 2), 0xFFFFFFu);
}

TEST(DrawingGesture, CtrlPressMergesACopyAndMovesTheFloatingOne) {
    Gesture g;
    g.stroke(2, 2, 8, 2);
    g.view->OnCommand(kCmdCancel);
    // With Ctrl the copy is merged at the press, before any movement, so the image record and the
    // black pixel at (5, 2) are there while the button is still down.
    g.view->OnButtonDown(0, MK_LBUTTON | MK_CONTROL, Gesture::at(5, 2));
    EXPECT_EQ(g.view->m_hCursor, kCursorCopyMove);
    EXPECT_EQ(g.view->m_imageHistory.size(), 1);
    EXPECT_EQ(g.pixel(5, 2), 0u);
    // No move event is sent. The release alone carries the shift of 7 rows, taking the first point
    // from (2, 2) to (2, 9), and the moved drawing goes on floating, so row 9 of the layer stays
    // white.
    g.view->OnButtonUp(0, MK_CONTROL, Gesture::at(5, 9));
    ASSERT_TRUE(g.view->DrawingShown());
    EXPECT_EQ(g.view->m_pCurrentDrawing->m_points.front(), (Point{2, 9}));
    EXPECT_EQ(g.pixel(5, 9), 0xFFFFFFu);
}

TEST(DrawingGesture, ShiftPaintsInTheBackgroundColour) {
    Gesture g;
    // The three colours differ so that a mix-up shows. Shift selects the background colour for
    // both buttons; without it each button uses its own colour.
    g.view->m_crBackground = 0x00FF00;
    g.view->m_crRight = 0x0000FF;
    g.view->m_crLeft = 0xFF0000;
    struct Case {
        int button;
        std::uint32_t flags;
        ColorRef colour;
    };
    for (const Case& c : {Case{2, MK_RBUTTON | MK_SHIFT, 0x00FF00}, Case{2, MK_RBUTTON, 0x0000FF},
                          Case{0, MK_LBUTTON, 0xFF0000}, Case{0, MK_LBUTTON | MK_SHIFT, 0x00FF00}}) {
        g.stroke(3, 3, 6, 6, c.flags, c.button);
        ASSERT_TRUE(g.view->m_pCurrentDrawing);
        // The cast holds because buildStroke, the factory used by strokePress, creates nothing but
        // CStroke objects.
        EXPECT_EQ(static_cast<const CStroke&>(*g.view->m_pCurrentDrawing).m_penColour, c.colour) << c.flags;
        // Merging the stroke gives the next case a start without a floating drawing, which matters
        // because all cases press at the same pixel.
        g.view->OnCommand(kCmdCommit);
    }
}

TEST(DrawingGesture, SwitchRefusedMidStrokeAndEnterLeavesAShapeInProgress) {
    Gesture g;
    g.view->OnButtonDown(0, MK_LBUTTON, Gesture::at(2, 2));
    // The press still holds the capture, so the Pen's leave handler, taken over from the real
    // tables, refuses. After the release the same kind of switch succeeds and merges the floating
    // stroke on the way out.
    EXPECT_FALSE(g.view->SwitchTool(ID_TOOL_BRUSH));
    EXPECT_EQ(g.view->m_nTool, ID_TOOL_PEN);
    g.view->OnButtonUp(0, 0, Gesture::at(4, 2));
    EXPECT_TRUE(g.view->SwitchTool(ID_TOOL_RECTANGLE));
    EXPECT_EQ(g.view->m_imageHistory.size(), 1);
    EXPECT_FALSE(g.view->m_pCurrentDrawing);
    EXPECT_EQ(g.view->m_hCursor, kCursorDraw);

    // A rectangle's clicks under way hold the capture: Enter merges nothing.
    g.view->m_pCurrentDrawing = buildStroke(*g.view, {9, 9}, 0);
    g.view->SetCapture();
    g.view->OnCommand(kCmdCommit);
    EXPECT_TRUE(g.view->m_pCurrentDrawing);
    EXPECT_EQ(g.view->m_imageHistory.size(), 1);
    g.view->ReleaseCapture();
    g.view->OnCommand(kCmdCommit);
    EXPECT_FALSE(g.view->m_pCurrentDrawing);
    EXPECT_EQ(g.view->m_imageHistory.size(), 2);
}

TEST(DrawingGesture, PressDuringAPressIsIgnored) {
    Gesture g;
    g.tables.lButtonDown[ToolSlot(ID_TOOL_PEN)] = LButtonPress<nestedPress>;
    // The reset is needed because strokePress in the earlier tests raises the same counter.
    g_presses = 0;
    g.view->OnButtonDown(0, MK_LBUTTON, Gesture::at(2, 2));
    EXPECT_EQ(g_presses, 1);
    // The button flags are back at 0 after the outer press, and the next press gets through. The
    // count then goes from 1 to 2, not 3, because its nested press is dropped as well.
    EXPECT_EQ(g.view->m_nButtonFlags, 0u);
    g.view->OnButtonDown(0, MK_LBUTTON, Gesture::at(2, 2));
    EXPECT_EQ(g_presses, 2);
}

}  // namespace
}  // namespace kel::pixedit
