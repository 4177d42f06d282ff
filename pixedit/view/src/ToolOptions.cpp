// The tools' option panels without their widgets.

#include "pixedit/ToolOptions.h"

#include "pixedit/ToolDispatch.h"

namespace kel::pixedit {

// Holds what the option panels have selected and maps a tool id to its panel. Lists are found by
// id; an unknown id gives null, which GetCurSel reports as -1 and Select refuses.
// CLineOptionPanel::Select runs the base checks first and then ties the line style to the chosen
// end cap.
const CToolOptionPanel::List* CToolOptionPanel::FindList(std::int32_t id) const {
    for (const List& list : m_lists)
        if (list.id == id) return &list;
    return nullptr;
}

CToolOptionPanel::List* CToolOptionPanel::findList(std::int32_t id) {
    for (List& list : m_lists)
        if (list.id == id) return &list;
    return nullptr;
}

std::int32_t CToolOptionPanel::GetCurSel(std::int32_t id) const {
    const List* list = FindList(id);
    return list ? list->index : -1;
}

bool CToolOptionPanel::Select(std::int32_t id, std::int32_t index) {
    List* list = findList(id);
    // A refused choice leaves the old index in place, so the caller must look at the result.
    if (!list || !list->shown || !list->enabled || index < 0 || index >= list->count) return false;
    list->index = index;
    return true;
}

bool CLineOptionPanel::Select(std::int32_t id, std::int32_t index) {
    if (!CToolOptionPanel::Select(id, index)) return false;
    if (id == kListEndCap) {
        List* style = findList(kListLineStyle);
        // The base call has already range-checked index against the list's count.
        const bool flat = kEndCaps[index] == kEndCapFlat;
        // A flat cap forces style 0 and locks the list. Another cap unlocks it, but the earlier
        // style is not restored.
        if (flat) style->index = 0;
        style->enabled = !flat;
    }
    return true;
}

CToolOptionPanel* ToolOptionPanels::PanelOf(std::int32_t toolId) {
    return const_cast<CToolOptionPanel*>(static_cast<const ToolOptionPanels*>(this)->PanelOf(toolId));
}

const CToolOptionPanel* ToolOptionPanels::PanelOf(std::int32_t toolId) const {
    switch (toolId) {
        case ID_TOOL_ERASER:
            return &eraser;
        case ID_TOOL_BRUSH:
            return &brush;
        case ID_TOOL_AIRBRUSH:
            return &airbrush;
        case ID_TOOL_PEN:
            return &pen;
        case ID_TOOL_LINE:
        case 10070:
        case ID_TOOL_POSITION:
            return &line;
        case ID_TOOL_SPLINE:
            return &spline;
        case ID_TOOL_RECTANGLE:
            return &rectangle;
        case ID_TOOL_ELLIPSE:
            return &ellipse;
        case ID_TOOL_MARQUEE:
        case ID_TOOL_MAGIC_WAND:
            return &marquee;
        default:
            return nullptr;
    }
}

}  // namespace kel::pixedit
