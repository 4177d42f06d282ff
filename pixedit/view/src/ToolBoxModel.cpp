// The tool box's change of tool, and the view's key commands around the tools.

#include "pixedit/ToolBoxModel.h"

#include "pixedit/CanvasTools.h"
#include "pixedit/DrawingTools.h"
#include "pixedit/EditCommands.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"

namespace kel::pixedit {

// Id 0 unchecks the button without changing the view's tool. If the view refuses the switch, the
// checked button and the panel stay as they were.
bool ToolBoxModel::SelectToolButton(std::int32_t id) {
    if (id == 0) {
        m_nCheckedTool = 0;
        if (m_image.m_pRepaint) m_image.m_pRepaint->ToolSelected(0);
        return true;
    }
    CPixeditView* view = m_image.m_pActiveView;
    if (!view || !IsSelectableTool(id)) return false;
    // Set before the switch, so handlers that run during it already find the option panels.
    view->m_pOptionPanels = &m_panels;
    if (!view->SwitchTool(id)) return false;
    ShowOptionPanel(id);
    m_nCheckedTool = id;
    ++m_nViewFocus;
    if (m_image.m_pRepaint) m_image.m_pRepaint->ToolSelected(id);
    return true;
}

void ToolBoxModel::ShowOptionPanel(std::int32_t id) {
    if (id == m_nPanelTool) return;
    // The check comes before the lookup, so an id that is no tool gets panel 0 instead of indexing
    // the array.
    m_nShownPanel = IsToolId(id) ? kOptionPanels[ToolSlot(id)] : 0;
    m_nPanelTool = id;
}

ToolBoxModel::CommandState ToolBoxModel::ToolCommandState(std::int32_t id) const {
    const CPixeditView* view = m_image.m_pActiveView;
    if (!view) return {};
    return {true, view->m_nTool == id};
}

bool MarqueeTransparent(const CPixeditView& view) {
    // An odd choice in the list means transparent.
    return ToolOption(view, ID_TOOL_MARQUEE, kListMarqueeBackground) % 2 != 0;
}

bool SelectToolThroughToolBox(CPixeditView& view, std::int32_t toolId) {
    ToolBoxModel* box = view.m_pFrame ? view.m_pFrame->m_pToolBox : nullptr;
    // SelectToolButton() works on the active view, so any other view has to switch by itself.
    if (box && view.m_pFrame->m_pActiveView == &view) return box->SelectToolButton(toolId);
    return IsSelectableTool(toolId) && view.SwitchTool(toolId);
}

bool ViewKeyCommand(CPixeditView& view, std::int32_t id) {
    if (id == 40140) {
        // The switch stores the tool just left as the previous one, so repeating the command goes
        // back and forth between two tools.
        SelectToolThroughToolBox(view, view.m_nPrevTool);
        return true;
    }
    if (id >= 40141 && id <= 40149) {
        // Jumps between the two groups, back to the tool last used in the other one.
        SelectToolThroughToolBox(
            view, view.m_nTool >= ID_TOOL_MARQUEE ? view.m_nLastDrawTool : view.m_nLastSelectTool);
        return true;
    }
    if (id >= 41100 && id <= 41199) {
        EditCommand(view, kCmdDelete);
        return true;
    }
    // These ids count as handled although nothing is done, so they do not reach the zoom keys.
    if ((id >= 41000 && id <= 41099) || (id >= 41200 && id <= 41999)) return true;
    return ZoomKeyCommand(view, id);
}

}  // namespace kel::pixedit
