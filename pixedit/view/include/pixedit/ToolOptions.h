#pragma once
// The tools' option panels without their widgets: each holds its lists by control id with the
// number of items and the current index, which is all the tools read when a gesture starts. The
// tool box owns one of each; the widgets draw the items and choose through Select.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kel::pixedit {

// Control ids of the option lists.
inline constexpr std::int32_t kListLineStyle = 1000;
inline constexpr std::int32_t kListWidth = 1001;
inline constexpr std::int32_t kListMarqueeBackground = 2017;
inline constexpr std::int32_t kListNib = 2018;
inline constexpr std::int32_t kListEraserShape = 2019;
inline constexpr std::int32_t kListEraserSize = 2020;
inline constexpr std::int32_t kListDensity = 2021;
inline constexpr std::int32_t kListSpraySize = 2022;
inline constexpr std::int32_t kListSprayShape = 2023;
inline constexpr std::int32_t kListEndCap = 2025;

// The pen end caps the end-cap lists give, by index (round, square, flat).
inline constexpr std::uint32_t kEndCaps[] = {0x000, 0x100, 0x200};
inline constexpr std::uint32_t kEndCapSquare = 0x100;
inline constexpr std::uint32_t kEndCapFlat = 0x200;

class CToolOptionPanel {
public:
    struct List {
        std::int32_t id = 0;
        std::int32_t count = 0;
        std::int32_t index = 0;
        bool shown = true;
        bool enabled = true;
    };

    CToolOptionPanel(std::int32_t templateId, std::initializer_list<List> lists)
        : m_templateId(templateId), m_lists(lists) {}
    virtual ~CToolOptionPanel() = default;

    // The list's current index; -1 when the panel has no such list.
    std::int32_t GetCurSel(std::int32_t id) const;
    // The user's choice of an item: false (nothing chosen) for an index outside the list, or a
    // list that is hidden or disabled.
    virtual bool Select(std::int32_t id, std::int32_t index);
    const List* FindList(std::int32_t id) const;

    std::int32_t m_templateId;
    std::vector<List> m_lists;

protected:
    List* findList(std::int32_t id);
};

class CEraserOptionPanel : public CToolOptionPanel {
public:
    CEraserOptionPanel() : CToolOptionPanel(2015, {{kListEraserSize, 10}, {kListEraserShape, 2}}) {}
};

class CBrushOptionPanel : public CToolOptionPanel {
public:
    CBrushOptionPanel() : CToolOptionPanel(2024, {{kListNib, 12}}) {}
};

class CAirbrushOptionPanel : public CToolOptionPanel {
public:
    CAirbrushOptionPanel()
        : CToolOptionPanel(2019, {{kListSprayShape, 2}, {kListSpraySize, 7}, {kListDensity, 5}}) {}
};

class CPenOptionPanel : public CToolOptionPanel {
public:
    CPenOptionPanel() : CToolOptionPanel(2025, {{kListWidth, 7}, {kListEndCap, 3}}) {}
};

// Width, line style and end cap; the flat cap sets the line style to solid and locks it.
class CLineOptionPanel : public CToolOptionPanel {
public:
    CLineOptionPanel() : CLineOptionPanel(2026) {}
    bool Select(std::int32_t id, std::int32_t index) override;

protected:
    explicit CLineOptionPanel(std::int32_t templateId)
        : CToolOptionPanel(templateId, {{kListWidth, 7}, {kListLineStyle, 5}, {kListEndCap, 3}}) {}
};

class CRectangleOptionPanel : public CLineOptionPanel {
public:
    CRectangleOptionPanel() : CLineOptionPanel(2029) {}
};

// Width and line style; the end-cap list is hidden and stays at round.
class CSplineOptionPanel : public CToolOptionPanel {
public:
    CSplineOptionPanel() : CSplineOptionPanel(2027) {}

protected:
    explicit CSplineOptionPanel(std::int32_t templateId)
        : CToolOptionPanel(templateId, {{kListWidth, 7}, {kListLineStyle, 5}, {kListEndCap, 3, 0, false}}) {}
};

class CEllipseOptionPanel : public CSplineOptionPanel {
public:
    CEllipseOptionPanel() : CSplineOptionPanel(2030) {}
};

class CMarqueeOptionPanel : public CToolOptionPanel {
public:
    CMarqueeOptionPanel() : CToolOptionPanel(2022, {{kListMarqueeBackground, 2}}) {}
};

// The nine panels as the tool box holds them.
struct ToolOptionPanels {
    CMarqueeOptionPanel marquee;
    CEraserOptionPanel eraser;
    CBrushOptionPanel brush;
    CAirbrushOptionPanel airbrush;
    CPenOptionPanel pen;
    CLineOptionPanel line;
    CSplineOptionPanel spline;
    CRectangleOptionPanel rectangle;
    CEllipseOptionPanel ellipse;

    // The panel the tool shows and reads (the Line's for the button-less ids 10070 and 10100, the
    // Marquee's for the Magic Wand, which shows none); null for a tool without options.
    CToolOptionPanel* PanelOf(std::int32_t toolId);
    const CToolOptionPanel* PanelOf(std::int32_t toolId) const;
};

}  // namespace kel::pixedit
