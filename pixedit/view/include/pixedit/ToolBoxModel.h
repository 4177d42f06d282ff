#pragma once
// The tool box without its window: the single place where the tool changes. It asks the active
// view to change (the leave check of the current tool), and only then checks the new tool's button
// and shows its option panel. Tool buttons, tool keys, Tab and Ctrl+Tab, pastes and the frame's
// tool commands all end in SelectToolButton. The frame keeps a pointer to it
// (PixeditImage::m_pToolBox); the window shows what it holds.

#include <array>
#include <cstdint>

#include "pixedit/ToolDispatch.h"
#include "pixedit/ToolOptions.h"

namespace kel::pixedit {

class PixeditImage;
class CPixeditView;

// Option panels by their dialog resources.
inline constexpr std::int32_t kPanelEraser = 2015;
inline constexpr std::int32_t kPanelAirbrush = 2019;
inline constexpr std::int32_t kPanelMarquee = 2022;
inline constexpr std::int32_t kPanelBrush = 2024;
inline constexpr std::int32_t kPanelPen = 2025;
inline constexpr std::int32_t kPanelLine = 2026;
inline constexpr std::int32_t kPanelSpline = 2027;
inline constexpr std::int32_t kPanelRectangle = 2029;
inline constexpr std::int32_t kPanelEllipse = 2030;

// The option panel of each tool slot ((tool id - 10000) / 10); 0 for none. The Line panel also
// serves the two hidden tools.
inline constexpr std::array<std::int32_t, kToolSlots> kOptionPanels = {0,
                                                                       kPanelEraser,
                                                                       kPanelBrush,
                                                                       kPanelAirbrush,
                                                                       kPanelPen,
                                                                       kPanelLine,
                                                                       kPanelSpline,
                                                                       kPanelLine,
                                                                       kPanelRectangle,
                                                                       kPanelEllipse,
                                                                       kPanelLine,
                                                                       0,
                                                                       0,
                                                                       0,
                                                                       0,
                                                                       0,
                                                                       0,
                                                                       kPanelMarquee,
                                                                       0};

// A tool the user may pick: not the two hidden ids 10070 and 10100.
constexpr bool IsSelectableTool(std::int32_t toolId) {
    return IsToolId(toolId) && toolId != 10070 && toolId != ID_TOOL_POSITION;
}

class ToolBoxModel {
public:
    explicit ToolBoxModel(PixeditImage& image) : m_image(image) {}

    // Id 0 unchecks the checked button. Another id asks the active view to change to the tool;
    // when it refuses (or there is none, or the id is no tool the user may pick) nothing changes.
    // Otherwise the tool's panel is shown, its button checked and the view takes the focus (and
    // reads these panels). True when the tool changed (or stayed, having been left and picked
    // again).
    bool SelectToolButton(std::int32_t id);
    // The tool's option panel shown in place of the one shown now.
    void ShowOptionPanel(std::int32_t id);

    // The state of a tool command's button: disabled without an active view, checked when it is
    // the view's tool.
    struct CommandState {
        bool enabled = false;
        bool checked = false;
    };
    CommandState ToolCommandState(std::int32_t id) const;

    PixeditImage& m_image;
    // The checked tool button (0: none), the panel shown (0: none) and whose tool it is.
    std::int32_t m_nCheckedTool = 0;
    std::int32_t m_nShownPanel = 0;
    std::int32_t m_nPanelTool = 0;
    // The nine option panels the tools read.
    ToolOptionPanels m_panels;
    // How often the keyboard focus was handed to the active view.
    std::int32_t m_nViewFocus = 0;
};

// The Marquee panel's transparency as the view's tools read it: its list's index, odd meaning
// transparent; the selection tools and the lifted pixels take it.
bool MarqueeTransparent(const CPixeditView& view);

// The command's way to a tool change: through the frame's tool box when there is one, else
// straight to the view.
bool SelectToolThroughToolBox(CPixeditView& view, std::int32_t toolId);

// The view's commands of the keyboard table that are not tool commands: Tab (40140), Ctrl+Tab
// (40141-40149), Delete (41100-41199), the keys that do nothing (41000-41099, 41200-41999) and
// the zoom keys (42100-43399). False for another id.
bool ViewKeyCommand(CPixeditView& view, std::int32_t id);

}  // namespace kel::pixedit
