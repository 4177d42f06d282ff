/*
 * Builds the widgets that hold the panels: captioned sections that collapse, a plain host for the
 * tool box, and the dock bars around them. A click on a caption emits sectionMessage, which
 * CSectionBar turns into a change in its SectionLayout and then into new geometry for its
 * sections. Resizing the bar's body takes the same path through an event filter. The layout object
 * holds the positions, and the widgets just follow it.
 */
#include "pixeditui/PanelHosts.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>

#include "pixeditui/ColorPanel.h"
#include "pixeditui/LayerPanels.h"
#include "pixeditui/PanelHub.h"
#include "pixeditui/ToolBoxPanel.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

// ---- Hosts

void CPanelDlg::keyPressEvent(QKeyEvent* event) {
    // Accepting the event stops Qt from passing these keys to the parent, where they could trigger
    // something outside the panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

CCaptionPanelDlg::CCaptionPanelDlg(PanelHub& hub, const QString& caption, QWidget* parent)
    : CPanelDlg(hub, parent) {
    setFont(uiFont());
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("2000"));
    m_frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    m_caption = new QPushButton(caption, this);
    m_caption->setObjectName(QStringLiteral("2001"));
    m_caption->setCheckable(true);
    m_caption->setFlat(true);
    m_caption->setFocusPolicy(Qt::NoFocus);
    // The checked state means collapsed. The signal goes out first, so a directly connected bar
    // has already laid out its sections when the inner panel is hidden or shown. Focus then moves
    // to the parent, as the caption itself takes none.
    connect(m_caption, &QPushButton::clicked, this, [this](bool checked) {
        emit sectionMessage(checked, this);
        if (m_inner) m_inner->setVisible(!checked);
        if (parentWidget()) parentWidget()->setFocus();
    });
}

// Call this once the frame and caption exist. m_inner and m_innerSize must be set before resize(),
// because GetPreferredSize() and resizeEvent() read them. The inner widget is expected to be a
// child of this one already; no ownership is taken here.
void CCaptionPanelDlg::setInner(QWidget* inner, QSize innerSize) {
    m_inner = inner;
    m_innerSize = innerSize;
    inner->move(2, 24);
    resize(GetPreferredSize());
}

QSize CCaptionPanelDlg::GetPreferredSize() const {
    // Two pixels on either side of the inner panel, 24 above it for the caption and 2 below: a 150
    // x 100 panel gives 154 x 126.
    return m_innerSize + QSize(4, 26);
}

void CCaptionPanelDlg::resizeEvent(QResizeEvent*) {
    const int cx = width();
    const int cy = height();
    m_frame->setGeometry(m_frame->x(), 8, cx - 2, cy - 10);
    // The caption is as wide as its text needs plus 8, but never wider than the section less 4,
    // and is centred over the frame.
    const int captionWidth = std::min(m_caption->sizeHint().width() + 8, cx - 4);
    m_caption->setGeometry((cx - captionWidth) / 2, 2, captionWidth, 18);
    // The caption overlaps the frame's top line, which starts at y = 8, so it has to stay above
    // the frame in stacking order.
    m_caption->raise();
    if (m_inner) m_inner->resize(cx - 4, cy - 22);
}

CColorPanelHost::CColorPanelHost(PanelHub& hub, QWidget* parent)
    : CCaptionPanelDlg(hub, QStringLiteral("Color"), parent) {
    setObjectName(QStringLiteral("Color"));
    setInner(new CColorPanel(hub, this), CColorPanel::PreferredSize());
}

CColorPanel* CColorPanelHost::panel() const {
    // The unchecked cast relies on the constructor having passed a CColorPanel to setInner(); an
    // inner widget of another type would make it undefined. The other hosts' panel() methods
    // depend on the same pairing.
    return static_cast<CColorPanel*>(m_inner);
}

CLayerPanelHost::CLayerPanelHost(PanelHub& hub, QWidget* parent)
    : CCaptionPanelDlg(hub, QStringLiteral("Layer"), parent) {
    setObjectName(QStringLiteral("Layer"));
    setInner(new CLayerPanel(hub, this), CLayerPanel::PreferredSize());
}

CLayerPanel* CLayerPanelHost::panel() const {
    return static_cast<CLayerPanel*>(m_inner);
}

CClipboardPanelHost::CClipboardPanelHost(PanelHub& hub, QWidget* parent)
    : CCaptionPanelDlg(hub, QStringLiteral("Clipboard"), parent) {
    setObjectName(QStringLiteral("Clipboard"));
    setInner(new CClipboardPanel(hub, this), CClipboardPanel::PreferredSize());
}

CClipboardPanel* CClipboardPanelHost::panel() const {
    return static_cast<CClipboardPanel*>(m_inner);
}

CToolBoxHost::CToolBoxHost(PanelHub& hub, QWidget* parent) : CPanelDlg(hub, parent) {
    setObjectName(QStringLiteral("ToolBoxHost"));
    // The inner panel must exist before the resize below, since resizeEvent() uses m_inner without
    // a null check.
    m_inner = new CToolBoxPanel(hub, this);
    resize(GetPreferredSize());
}

CToolBoxPanel* CToolBoxHost::panel() const {
    return static_cast<CToolBoxPanel*>(m_inner);
}

QSize CToolBoxHost::GetPreferredSize() const {
    return CToolBoxPanel::PreferredSize();
}

void CToolBoxHost::resizeEvent(QResizeEvent*) {
    m_inner->resize(size());
}

// ---- Bars

CPanelBar::CPanelBar(const QString& title, Qt::DockWidgetArea area, QWidget* parent)
    : QDockWidget(title, parent), m_area(area) {
    setAllowedAreas(area);
    // DockWidgetClosable is left out, so the title bar offers no close button; the bar can still
    // be moved and floated.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setMinimumSize(kCxMin, kCyMin);
}

CToolBoxBar::CToolBoxBar(PanelHub& hub, const QString& title, QWidget* parent)
    : CPanelBar(title, Qt::LeftDockWidgetArea, parent) {
    setObjectName(QStringLiteral("toolbox"));
    m_host = new CToolBoxHost(hub, this);
    // The width is held at what the tool buttons need, while a minimum height of 0 lets the window
    // get shorter than the full tool box.
    m_host->setMinimumSize(m_host->GetPreferredSize().width(), 0);
    setWidget(m_host);
    setMinimumWidth(std::max(kCxMin, m_host->GetPreferredSize().width()));
}

CSectionBar::CSectionBar(PanelHub& hub, QWidget* parent)
    : CPanelBar(QString(), Qt::RightDockWidgetArea, parent) {
    setObjectName(QStringLiteral("panels"));
    m_body = new QWidget(this);
    m_color = new CColorPanelHost(hub, m_body);
    m_layer = new CLayerPanelHost(hub, m_body);
    m_clipboard = new CClipboardPanelHost(hub, m_body);
    for (CCaptionPanelDlg* section :
         std::initializer_list<CCaptionPanelDlg*>{m_color, m_layer, m_clipboard}) {
        const QSize size = section->GetPreferredSize();
        // m_layout and m_sections are filled in the same order, so one index addresses a section
        // in both. onSection() and place() depend on that.
        m_layout.Add(size.width(), size.height());
        m_sections.push_back(section);
        connect(section, &CCaptionPanelDlg::sectionMessage, this, &CSectionBar::onSection);
    }
    // The bar takes the height the frame leaves it: the last section gets what remains below
    // the others, at least its caption.
    const QSize preferred = m_layout.PreferredSize();
    m_body->setMinimumSize(preferred.width(), minimumBodyHeight());
    // The body is a plain QWidget, so its resize events are picked up by a filter rather than by
    // an override.
    m_body->installEventFilter(this);
    setWidget(m_body);
    place();
}

int CSectionBar::minimumBodyHeight() const {
    const auto& sections = m_layout.sections();
    // The last section's top already includes the current heights of those above it, so this
    // shrinks when one of them collapses.
    return sections.empty() ? 0 : sections.back().top + SectionLayout::kCollapsedHeight;
}

void CSectionBar::onSection(bool collapsed, QWidget* host) {
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        if (m_sections[i] == host) m_layout.SetCollapsed(i, collapsed);
    // The minimum is recomputed after SetCollapsed(), which moves the last section's top, and
    // before the widgets are placed.
    m_body->setMinimumHeight(minimumBodyHeight());
    place();
}

void CSectionBar::place() {
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        QRect r = m_layout.Geometry(i);
        // Sections stretch to the body's width; the layout's own width serves only while the body
        // has none.
        r.setWidth(m_body->width() > 0 ? m_body->width() : r.width());
        m_sections[i]->setGeometry(r);
    }
}

bool CSectionBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_body && event->type() == QEvent::Resize) {
        // The body already has its new size when the event arrives. Layout comes first, as place()
        // only copies what it holds. The event is then passed on, not consumed.
        m_layout.Resize(m_body->size());
        place();
    }
    return CPanelBar::eventFilter(watched, event);
}

}  // namespace kel::pixedit
