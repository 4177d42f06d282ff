#pragma once
// The tool box: one flat button per tool in two columns, the colour wells of the active layer's
// four colours, and below them the option panel of the current tool. Every change of tool goes
// through its ToolBoxModel, which asks the active layer first.

#include <QPointer>
#include <QWidget>
#include <array>
#include <map>
#include <memory>

#include "pixedit/ToolBoxModel.h"
#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/PanelLayout.h"

class QPushButton;

namespace kel::pixedit {

class CBitmapComboBox;
class CFlatButton;
class PanelHub;

// A tool option panel: the lists of one of the model's panels, stacked from the top. Choosing an
// item (or closing a list) hands the focus back to the canvas.
class COptionPanelWnd : public QWidget {
    Q_OBJECT
public:
    COptionPanelWnd(CToolOptionPanel& model, PanelHub& hub, QWidget* parent = nullptr);
    CToolOptionPanel& model() const { return m_model; }
    CBitmapComboBox* list(std::int32_t id) const;
    // The lists shown as the model holds them.
    void syncFromModel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CToolOptionPanel& m_model;
    PanelHub& m_hub;
    std::map<std::int32_t, CBitmapComboBox*> m_lists;
};

// The colour wells: the background colour around one well per mouse button; a click opens a
// colour popup for the colour under it.
class CColorWellsPanel : public QWidget {
    Q_OBJECT
public:
    CColorWellsPanel(PanelHub& hub, QWidget* parent = nullptr);
    ColourWells wells() const;
    // The popup's choice for a slot (-1: the background).
    void OnPick(int slot, raster::ColorRef colour);
    CColorPopupWnd* popup() const { return m_popup; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PanelHub& m_hub;
    // Cleared by Qt when the window goes, also while this panel is being destroyed.
    QPointer<CColorPopupWnd> m_popup;
};

class CToolBoxPanel : public QWidget {
    Q_OBJECT
public:
    CToolBoxPanel(PanelHub& hub, QWidget* parent = nullptr);
    ~CToolBoxPanel() override;

    // The tool change (0: no button checked); false when the active layer refused it.
    bool SelectToolButton(std::int32_t id);
    // Buttons enabled and checked as the active layer stands; its tool's option panel shown.
    void IdleUpdate();
    // The size the tool box takes: 50 x 360 dialog units of the UI font.
    static QSize PreferredSize();

    ToolBoxModel& model() { return m_model; }
    CFlatButton* button(std::int32_t id) const;
    QPushButton* hiddenButton() const { return m_hidden; }
    CColorWellsPanel* wells() const { return m_wells; }
    // The option panel shown (null: none) and the one of a dialog resource.
    COptionPanelWnd* shownPanel() const;
    COptionPanelWnd* panel(std::int32_t templateId) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();
    void showModelPanel();
    void syncButtons();

    PanelHub& m_hub;
    ToolBoxModel m_model;
    std::map<std::int32_t, CFlatButton*> m_buttons;
    QPushButton* m_hidden = nullptr;
    CColorWellsPanel* m_wells = nullptr;
    std::map<std::int32_t, COptionPanelWnd*> m_panels;
};

}  // namespace kel::pixedit
