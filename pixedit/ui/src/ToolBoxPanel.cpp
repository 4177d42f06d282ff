/*
 * Builds the tool box window: tool buttons, colour wells and one option panel per group of tools,
 * laid over each other in the same place. The widgets keep little state of their own; clicks and
 * list choices go to ToolBoxModel or the active view, and the sync methods then copy the result
 * back to the screen. PanelHub supplies the image and the active view, and its signals trigger the
 * updates. IdleUpdate brings everything into line with the active view, so changes made elsewhere
 * show up there.
 */
#include "pixeditui/ToolBoxPanel.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <functional>

#include "pixedit/PixeditImage.h"
#include "pixeditui/CBitmapComboBox.h"
#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/CSwatchFlatButton.h"
#include "pixeditui/PanelHub.h"
#include "pixeditui/PanelPictures.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

namespace {

// Hovered or pressed: the button face lightened (added as one number) with green text.
constexpr raster::ColorRef kHoverFace = look::sysColor(look::SysColor::BtnFace) + 0x1E1E1E;
constexpr raster::ColorRef kHoverText = 0x008000;

// An option list that tells when its drop-down closes.
class OptionList final : public CBitmapComboBox {
public:
    using CBitmapComboBox::CBitmapComboBox;
    std::function<void()> onClosedUp;
    // The base class closes the list first, so the callback can move the focus with the drop-down
    // already gone.
    void hidePopup() override {
        CBitmapComboBox::hidePopup();
        if (onClosedUp) onClosedUp();
    }
};

}  // namespace

// ---- Option panels

COptionPanelWnd::COptionPanelWnd(CToolOptionPanel& model, PanelHub& hub, QWidget* parent)
    : QWidget(parent), m_model(model), m_hub(hub) {
    setObjectName(QString::number(model.m_templateId));
    for (const CToolOptionPanel::List& entry : model.m_lists) {
        auto* box = new OptionList(this);
        box->setObjectName(QString::number(entry.id));
        for (const OptionItem& item : OptionListItems(entry.id))
            box->InsertBitmap(-1, item.picture, item.text);
        const std::int32_t id = entry.id;
        // activated fires only for a choice by the user, so the setCurrentIndex in syncFromModel
        // does not lead back here. The whole panel is synced because one choice may enable, show
        // or change other lists.
        connect(box, &QComboBox::activated, this, [this, id](int index) {
            m_model.Select(id, index);
            syncFromModel();
        });
        // Any list closing its drop-down gives the keys back to the canvas.
        box->onClosedUp = [this] { m_hub.focusView(); };
        m_lists[id] = box;
    }
    syncFromModel();
}

CBitmapComboBox* COptionPanelWnd::list(std::int32_t id) const {
    const auto found = m_lists.find(id);
    return found == m_lists.end() ? nullptr : found->second;
}

void COptionPanelWnd::syncFromModel() {
    for (const CToolOptionPanel::List& entry : m_model.m_lists) {
        // The constructor makes a box for each list of the model, so the lookup needs no null
        // check. A list added to the model later would have no box and would break this loop and
        // resizeEvent.
        CBitmapComboBox* box = list(entry.id);
        if (box->currentIndex() != entry.index) box->setCurrentIndex(entry.index);
        box->setEnabled(entry.enabled);
        box->setVisible(entry.shown);
    }
}

// Stacks the shown lists from the top with gaps of 2; hidden ones take no room. With a height of
// 21 the first two lie at 2 and 25.
void COptionPanelWnd::resizeEvent(QResizeEvent*) {
    int top = 2;
    for (const CToolOptionPanel::List& entry : m_model.m_lists) {
        CBitmapComboBox* box = list(entry.id);
        if (!entry.shown) continue;
        const int height = box->sizeHint().height();
        box->setGeometry(2, top, width() - 6, height);
        top += height + 2;
    }
}

void COptionPanelWnd::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc never close a panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // Accepting the event stops it here; an ignored key would travel on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Colour wells

CColorWellsPanel::CColorWellsPanel(PanelHub& hub, QWidget* parent) : QWidget(parent), m_hub(hub) {
    setObjectName(QStringLiteral("2012"));
    // Tells Qt not to clear the background before painting, so paintEvent has to cover the whole
    // widget, which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Worked out anew from the current size and button count, so painting and hit testing use the same
// layout.
ColourWells CColorWellsPanel::wells() const {
    return ColourWellsLayout(size(), m_hub.mouseButtons);
}

void CColorWellsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const CPixeditView* view = m_hub.activeView();
    const ColourWells layout = wells();
    fillSolid(painter, rect(), view ? view->m_crBackground : look::sysColor(look::SysColor::BtnFace));
    if (view) {
        // Indexed by slot: 0 left, 1 right, 2 middle. mouseReleaseEvent and OnPick use the same
        // numbers, so a change of order must be made in all three.
        const raster::ColorRef colours[3] = {view->m_crLeft, view->m_crRight, view->m_crMiddle};
        for (std::size_t i = 0; i < layout.wells.size(); ++i)
            fillSolid(painter, layout.wells[i], colours[layout.slotOf[i]]);
    }
    const QRect area = layout.area.adjusted(-1, -1, 1, 1);
    frameSolid(painter, area, look::sysColor(look::SysColor::BtnShadow));
    for (const QRect& well : layout.wells) drawSunkenOuter(painter, well);
}

void CColorWellsPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    CPixeditView* view = m_hub.activeView();
    if (!view) return;
    const int slot = ColourWellSlot(wells(), event->position().toPoint());
    // A click outside the wells edits the background colour, so a slot other than 0 to 2 starts
    // the popup with that colour.
    const raster::ColorRef current = slot == 0   ? view->m_crLeft
                                     : slot == 1 ? view->m_crRight
                                     : slot == 2 ? view->m_crMiddle
                                                 : view->m_crBackground;
    ColorPopupParams params;
    params.position = event->globalPosition().toPoint();
    params.initial = current;
    params.owner = this;
    params.colours = PaletteColours(m_hub.image());
    params.depth = m_hub.image().colourDepth > 0 ? m_hub.image().colourDepth : 24;
    // The slot travels through the popup as the notify id and comes back with the colour, which is
    // how OnPick knows the target.
    params.notifyId = slot;
    m_popup = CColorPopupWnd::Open(params, [this](int message, raster::ColorRef colour, int notifyId) {
        if (message == CPM_PICK || message == CPM_PICK_LEFT) OnPick(notifyId, colour);
        if (message == CPM_CLOSED) m_popup = nullptr;
    });
}

void CColorWellsPanel::OnPick(int slot, raster::ColorRef colour) {
    // Looked up again because the popup can stay open while the active view changes or goes away;
    // without a view the pick is dropped.
    CPixeditView* view = m_hub.activeView();
    if (!view) return;
    switch (slot) {
        case -1:
            view->m_crBackground = colour;
            // The background needs more than the repaint below: the other panels are told through
            // the hub and the image preview is rebuilt.
            m_hub.paletteChanged(true);
            m_hub.image().RefreshImagePreview();
            break;
        case 0:
            view->m_crLeft = colour;
            break;
        case 1:
            view->m_crRight = colour;
            break;
        case 2:
            view->m_crMiddle = colour;
            break;
        default:
            return;
    }
    update();
    m_hub.focusView();
}

// ---- The tool box

CToolBoxPanel::CToolBoxPanel(PanelHub& hub, QWidget* parent)
    : QWidget(parent), m_hub(hub), m_model(hub.image()) {
    setObjectName(QStringLiteral("2001"));
    // The image keeps a bare pointer to a member of this panel, as do the layers after IdleUpdate.
    // The destructor has to withdraw them all.
    hub.image().m_pToolBox = &m_model;
    const auto addButton = [this](std::int32_t id) {
        auto* button = new CSwatchFlatButton(this, CFlatButton::Kind::CheckBox);
        button->setObjectName(QString::number(id));
        button->SetIcon(ToolIcon(id, true), ToolIcon(id, false));
        button->SetTooltipText(QString::fromLatin1(ToolButtonTip(id)));
        button->SetColor(CFlatButton::BTNST_COLOR_BK_IN, kHoverFace);
        button->SetColor(CFlatButton::BTNST_COLOR_FG_IN, kHoverText);
        // A click on a tool must not take the keyboard focus from the canvas.
        button->setFocusPolicy(Qt::NoFocus);
        // The sync after the click makes the check mark follow the model, whatever the click did
        // to the button itself.
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            SelectToolButton(id);
            syncButtons();
        });
        m_buttons[id] = button;
        return button;
    };
    for (std::int32_t id : kToolButtonOrder) addButton(id);
    // The two tools without a button of their own, and a push button without a function.
    addButton(10070)->hide();
    addButton(ID_TOOL_POSITION)->hide();
    m_hidden = new QPushButton(this);
    m_hidden->setObjectName(QStringLiteral("2036"));
    m_hidden->hide();

    m_wells = new CColorWellsPanel(hub, this);
    ToolOptionPanels& panels = m_model.m_panels;
    for (CToolOptionPanel* model : std::initializer_list<CToolOptionPanel*>{
             &panels.marquee, &panels.eraser, &panels.brush, &panels.airbrush, &panels.pen, &panels.line,
             &panels.spline, &panels.rectangle, &panels.ellipse}) {
        auto* panel = new COptionPanelWnd(*model, hub, this);
        panel->hide();
        m_panels[model->m_templateId] = panel;
    }
    connect(&hub, &PanelHub::coloursChanged, m_wells, qOverload<>(&QWidget::update));
    connect(&hub, &PanelHub::toolSelected, this, [this] {
        showModelPanel();
        syncButtons();
    });
    connect(&hub, &PanelHub::idleUpdate, this, &CToolBoxPanel::IdleUpdate);
    resize(PreferredSize());
    // Qt holds back the resize event of a widget that is not shown yet, so the children are placed
    // by hand. IdleUpdate comes last because it uses the buttons, the wells and the panels.
    layoutChildren();
    IdleUpdate();
}

CToolBoxPanel::~CToolBoxPanel() {
    // Another tool box may have registered itself since, so pointers are cleared only where they
    // still lead to this one.
    if (m_hub.image().m_pToolBox == &m_model) m_hub.image().m_pToolBox = nullptr;
    for (const auto& layer : m_hub.image().m_layers)
        if (layer->m_pOptionPanels == &m_model.m_panels) layer->m_pOptionPanels = nullptr;
}

// Turns dialog units into pixels by the average letter width, rounded to the nearest pixel. The
// string has 52 letters: an advance of 338 gives 13, then 14 / 2 = 7, for a true average of 6.5.
QSize CToolBoxPanel::PreferredSize() {
    const QFontMetrics metrics(uiFont());
    const int average =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
             26 +
         1) /
        2;
    return DialogUnitsToPixels(kToolBoxDialogUnits, {average, metrics.height()});
}

CFlatButton* CToolBoxPanel::button(std::int32_t id) const {
    const auto found = m_buttons.find(id);
    return found == m_buttons.end() ? nullptr : found->second;
}

COptionPanelWnd* CToolBoxPanel::panel(std::int32_t templateId) const {
    const auto found = m_panels.find(templateId);
    return found == m_panels.end() ? nullptr : found->second;
}

// isHidden() asks whether the panel itself was hidden, so the answer also holds while the tool box
// is not on screen.
COptionPanelWnd* CToolBoxPanel::shownPanel() const {
    for (const auto& [id, panel] : m_panels)
        if (!panel->isHidden()) return panel;
    return nullptr;
}

bool CToolBoxPanel::SelectToolButton(std::int32_t id) {
    const bool changed = m_model.SelectToolButton(id);
    showModelPanel();
    syncButtons();
    // The focus moves only for a real change to a tool; id 0 or a repeated choice leaves it where
    // it is.
    if (changed && id != 0) m_hub.focusView();
    return changed;
}

void CToolBoxPanel::IdleUpdate() {
    CPixeditView* view = m_hub.activeView();
    // The layers read the option lists of this tool box.
    for (const auto& layer : m_hub.image().m_layers) layer->m_pOptionPanels = &m_model.m_panels;
    // Done before showModelPanel, which only displays what the model has chosen. This catches a
    // tool changed in the view without a click here.
    if (view && view->m_nTool != m_model.m_nPanelTool) m_model.ShowOptionPanel(view->m_nTool);
    showModelPanel();
    syncButtons();
    m_wells->update();
}

// Acts only on panels whose visibility has to change, so frequent calls from IdleUpdate are cheap.
// A panel is synced before it appears, so stale choices do not flash up. If m_nShownPanel matches
// no panel, all are hidden.
void CToolBoxPanel::showModelPanel() {
    for (const auto& [id, panel] : m_panels) {
        const bool shown = id == m_model.m_nShownPanel;
        if (shown && panel->isHidden()) {
            panel->syncFromModel();
            panel->show();
            panel->raise();
        } else if (!shown && !panel->isHidden()) {
            panel->hide();
        }
    }
}

void CToolBoxPanel::syncButtons() {
    for (const auto& [id, button] : m_buttons) {
        const ToolBoxModel::CommandState state = m_model.ToolCommandState(id);
        button->setEnabled(state.enabled);
        button->SetCheck(state.checked);
    }
}

void CToolBoxPanel::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

// Places only the buttons in kToolButtonOrder, by their position in it; the two extra ones stay
// hidden and get no place. The panels can share one rectangle because showModelPanel shows at most
// one.
void CToolBoxPanel::layoutChildren() {
    const int width = this->width();
    for (std::size_t i = 0; i < kToolButtonOrder.size(); ++i)
        m_buttons[kToolButtonOrder[i]]->setGeometry(ToolButtonRect(static_cast<int>(i), width));
    m_wells->setGeometry(ColourWellsRect(width));
    for (const auto& [id, panel] : m_panels) panel->setGeometry(OptionPanelRect(width));
}

}  // namespace kel::pixedit
