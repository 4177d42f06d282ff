#pragma once
// The tools of the canvas: plain handler functions reached through one constant table per event,
// 19 slots indexed by (tool id - 10000) / 10. An empty slot means the tool does not answer the
// event and the view does the event's fallback. Here are the tables, the handlers every drawing
// tool shares (select, leave, commit), the button wrappers that hand a tool's press its colours,
// and the gesture of the drawing tools around the floating drawing (press, move, release, cancel).

#include <array>
#include <cstdint>
#include <memory>

#include "kelraster/Region.h"
#include "pixeditmodel/Contents.h"

namespace kel::pixedit {

class CPixeditView;

// Tool ids.
inline constexpr std::int32_t ID_TOOL_ERASER = 10010;
inline constexpr std::int32_t ID_TOOL_BRUSH = 10020;
inline constexpr std::int32_t ID_TOOL_AIRBRUSH = 10030;
inline constexpr std::int32_t ID_TOOL_PEN = 10040;
inline constexpr std::int32_t ID_TOOL_LINE = 10050;
inline constexpr std::int32_t ID_TOOL_SPLINE = 10060;
inline constexpr std::int32_t ID_TOOL_RECTANGLE = 10080;
inline constexpr std::int32_t ID_TOOL_ELLIPSE = 10090;
inline constexpr std::int32_t ID_TOOL_POSITION = 10100;
inline constexpr std::int32_t ID_TOOL_TEXT = 10110;
inline constexpr std::int32_t ID_TOOL_PICTURE = 10120;
inline constexpr std::int32_t ID_TOOL_PAINT_BUCKET = 10130;
inline constexpr std::int32_t ID_TOOL_EYEDROPPER = 10140;
inline constexpr std::int32_t ID_TOOL_PAN = 10150;
inline constexpr std::int32_t ID_TOOL_ZOOM = 10160;
inline constexpr std::int32_t ID_TOOL_MARQUEE = 10170;
inline constexpr std::int32_t ID_TOOL_MAGIC_WAND = 10180;

inline constexpr std::size_t kToolSlots = 19;
constexpr std::size_t ToolSlot(std::int32_t toolId) {
    return static_cast<std::size_t>((toolId - 10000) / 10);
}
// A tool id the tables know.
constexpr bool IsToolId(std::int32_t toolId) {
    return toolId >= ID_TOOL_ERASER && toolId <= ID_TOOL_MAGIC_WAND && toolId % 10 == 0;
}

// Mouse flags.
inline constexpr std::uint32_t MK_LBUTTON = 0x01;
inline constexpr std::uint32_t MK_RBUTTON = 0x02;
inline constexpr std::uint32_t MK_SHIFT = 0x04;
inline constexpr std::uint32_t MK_CONTROL = 0x08;
inline constexpr std::uint32_t MK_MBUTTON = 0x10;

// Cursors of the editor.
inline constexpr std::int32_t kCursorArrow = 0;
inline constexpr std::int32_t kCursorDraw = 10001;
inline constexpr std::int32_t kCursorCopyMove = 10003;
inline constexpr std::int32_t kCursorMove = 10004;
inline constexpr std::int32_t kCursorAirbrush = 10030;

using MouseHandler = void (*)(CPixeditView& view, std::uint32_t flags, raster::Point* point);
using TimerHandler = void (*)(CPixeditView& view);
// The answer of a set-cursor query.
using SetCursorHandler = bool (*)(CPixeditView& view, std::int32_t hitTest, std::int32_t message);
using KeyHandler = void (*)(CPixeditView& view, std::uint32_t key, std::uint32_t repeat, std::uint32_t flags);
using ToolHandler = void (*)(CPixeditView& view);
using LeaveHandler = bool (*)(CPixeditView& view);
// A tool's press with the paint colour and the other colour.
using PressHandler = void (*)(CPixeditView& view, std::uint32_t flags, raster::Point* point,
                              raster::ColorRef paint, raster::ColorRef other);

template <typename Handler>
using ToolTable = std::array<Handler, kToolSlots>;

struct ToolTables {
    ToolTable<MouseHandler> lButtonDown{}, mButtonDown{}, rButtonDown{};
    ToolTable<MouseHandler> mouseMove{};
    ToolTable<MouseHandler> lButtonUp{}, mButtonUp{}, rButtonUp{};
    ToolTable<MouseHandler> dblClk{};
    ToolTable<TimerHandler> toolTimer{};
    ToolTable<SetCursorHandler> setCursor{};
    ToolTable<KeyHandler> keyDown{}, keyUp{};
    ToolTable<ToolHandler> select{};
    ToolTable<LeaveHandler> leave{};
    ToolTable<ToolHandler> cancel{};
    ToolTable<ToolHandler> commit{};
};

// One tool's handlers, event by event, to set into the tables; an empty one leaves its slot as
// it is. The fields follow ToolTables.
struct ToolRow {
    std::int32_t tool = 0;
    MouseHandler lButtonDown = nullptr, mButtonDown = nullptr, rButtonDown = nullptr;
    MouseHandler mouseMove = nullptr;
    MouseHandler lButtonUp = nullptr, mButtonUp = nullptr, rButtonUp = nullptr;
    MouseHandler dblClk = nullptr;
    TimerHandler toolTimer = nullptr;
    SetCursorHandler setCursor = nullptr;
    KeyHandler keyDown = nullptr, keyUp = nullptr;
    ToolHandler select = nullptr;
    LeaveHandler leave = nullptr;
    ToolHandler cancel = nullptr;
    ToolHandler commit = nullptr;
};

constexpr void SetToolRow(ToolTables& t, const ToolRow& row) {
    const std::size_t s = ToolSlot(row.tool);
    const auto set = [s](auto& table, auto handler) {
        if (handler) table[s] = handler;
    };
    set(t.lButtonDown, row.lButtonDown);
    set(t.mButtonDown, row.mButtonDown);
    set(t.rButtonDown, row.rButtonDown);
    set(t.mouseMove, row.mouseMove);
    set(t.lButtonUp, row.lButtonUp);
    set(t.mButtonUp, row.mButtonUp);
    set(t.rButtonUp, row.rButtonUp);
    set(t.dblClk, row.dblClk);
    set(t.toolTimer, row.toolTimer);
    set(t.setCursor, row.setCursor);
    set(t.keyDown, row.keyDown);
    set(t.keyUp, row.keyUp);
    set(t.select, row.select);
    set(t.leave, row.leave);
    set(t.cancel, row.cancel);
    set(t.commit, row.commit);
}

// ---- Shared handlers

void StandardSelect(CPixeditView& view);
bool StandardLeave(CPixeditView& view);
// The leave of the selection and insertion tools: never refused; a shown drawing merged, a hidden
// one let go, the capture released.
bool SettleLeave(CPixeditView& view);
bool LeaveAndRelease(CPixeditView& view);
bool RefuseWhileCaptured(CPixeditView& view);
void StandardCommit(CPixeditView& view);
void ShapeCommit(CPixeditView& view);
void ClickCommit(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void ShapeClickCommit(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void ReleaseCaptureCommit(CPixeditView& view);
// The position tool's move: the read-out of the pointer's image pixel.
void PositionMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);

// The button wrappers: a press while another is handled is ignored; otherwise the tool's press
// runs with the button's colour (m_crBackground with Shift) and the other one.
void ButtonPress(CPixeditView& view, int button, std::uint32_t flags, raster::Point* point,
                 PressHandler press);
template <PressHandler press>
void LButtonPress(CPixeditView& view, std::uint32_t flags, raster::Point* point) {
    ButtonPress(view, 0, flags, point, press);
}
template <PressHandler press>
void MButtonPress(CPixeditView& view, std::uint32_t flags, raster::Point* point) {
    ButtonPress(view, 1, flags, point, press);
}
template <PressHandler press>
void RButtonPress(CPixeditView& view, std::uint32_t flags, raster::Point* point) {
    ButtonPress(view, 2, flags, point, press);
}
// The three buttons' presses of a tool.
template <PressHandler press>
constexpr void SetPressRow(ToolTables& t, std::int32_t tool) {
    SetToolRow(t, {.tool = tool,
                   .lButtonDown = LButtonPress<press>,
                   .mButtonDown = MButtonPress<press>,
                   .rButtonDown = RButtonPress<press>});
}

// ---- The gesture of the drawing tools

// Builds a tool's new object at the image point with the paint colour.
using DrawingBuilder = std::unique_ptr<CContents> (*)(CPixeditView& view, raster::Point imagePoint,
                                                      raster::ColorRef paint);
// The press: merges or grabs the floating drawing, or starts a new one from the builder.
void DrawingPress(CPixeditView& view, std::uint32_t flags, const raster::Point& point, raster::ColorRef paint,
                  DrawingBuilder build, std::int32_t cursor);
// A move while the view holds the capture with the drawing grabbed: the drawing follows.
void DrawingMoveGrabbed(CPixeditView& view, const raster::Point& point);
// The release of a move: the last step, a move record, the capture released.
void DrawingMoveRelease(CPixeditView& view, const raster::Point& point);
// Esc while the grabbed drawing is moved: the drawing back where the press took it, the capture
// released.
void DrawingMoveBack(CPixeditView& view);
// The last record of the drawing history undone; false when there is none to undo.
bool DrawingHistoryStepBack(CPixeditView& view);
// A step back of the shown drawing: the last record of its history undone, or the drawing hidden
// when none is left.
void DrawingStepBack(CPixeditView& view);
// Esc of Brush, Pen and Airbrush.
void DrawingCancel(CPixeditView& view);

// The editor's tables.
extern const ToolTables kToolTables;

}  // namespace kel::pixedit
