#pragma once
// The frame window's tool bar and status bar. The tool bar shows each command of tool bar 210 as a
// 24 x 24 picture with its label under it and its tip, the texts taken from the command text map
// ("prompt\ntip\nlabel"); Undo and Redo carry drop-down arrows. The status bar has four panes: a
// stretching message pane and panes 150, 100 and 200 pixels wide.

#include <QStatusBar>
#include <QToolBar>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QLabel;
class QToolButton;

namespace kel::pixedit {

// The tool bar resource of the frame.
inline constexpr int kFrameToolBar = 210;

// The picture of a tool-bar command (24 x 24, transparent around it); a null pixmap for an id
// without one.
QPixmap ToolBarPicture(std::int32_t id);

class CEditorToolBar : public QToolBar {
public:
    explicit CEditorToolBar(QWidget* parent = nullptr);
    // Command id -> its three-part text; without an entry a button has no label and no tip.
    void SetCommandTexts(const std::map<std::int32_t, std::string>* texts) { m_commandTexts = texts; }
    // Puts in the buttons of the resource (false for an unknown one): pictures, labels, tips.
    bool LoadToolBar(int resourceId);
    // The button of a command (null when the bar has none).
    QToolButton* button(std::int32_t id) const;
    // A button pressed (its command id); the drop-down of Undo or Redo about to open.
    std::function<void(std::int32_t)> onCommand;
    std::function<void(QToolButton*, std::int32_t)> onDropDown;

private:
    std::string part(std::int32_t id, int index) const;

    const std::map<std::int32_t, std::string>* m_commandTexts = nullptr;
    std::map<std::int32_t, QToolButton*> m_buttons;
};

class CEditorStatusBar : public QStatusBar {
public:
    explicit CEditorStatusBar(QWidget* parent = nullptr);
    QLabel* pane(int index) const { return m_panes[static_cast<std::size_t>(index)]; }

private:
    std::array<QLabel*, 4> m_panes{};
};

}  // namespace kel::pixedit
