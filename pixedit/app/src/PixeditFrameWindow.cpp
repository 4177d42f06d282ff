/*
 * Puts the frame into a Qt window with menus, bars, docked panels, dialogs and a canvas. The
 * canvas turns Qt mouse, key and timer events into the Win32-style arguments the active view
 * expects, and afterInput then carries out what the view asked for meanwhile: capture, timers,
 * size, repaints, pointer and cursor. Commands from menus, tool bar and canvas meet in runCommand,
 * which calls the frame and refreshes. Notices come back through the frame's m_pWindow, which
 * createPanels points at a relay that also tells the panels.
 */
#include "pixeditapp/PixeditFrameWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "pixedit/ToolDispatch.h"
#include "pixeditapp/EditorBars.h"
#include "pixeditapp/EditorCursors.h"
#include "pixeditui/CNewImageDlgWidget.h"
#include "pixeditui/CResizeImageDlgWidget.h"
#include "pixeditui/CSettingDlgWidget.h"
#include "pixeditui/LayerPanels.h"
#include "pixeditui/PanelHosts.h"
#include "pixeditui/PanelHub.h"
#include "pixeditui/PreviewPanel.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {

namespace {

// The image borrows the bitmap's memory without copying, so it must be drawn while the bitmap
// lives and is unchanged. Callers check for a width above 0 first, since row 0 is read at once.
QImage imageOf(const raster::Bitmap32& bitmap) {
    const int height = bitmap.height();
    const auto* first = reinterpret_cast<const uchar*>(raster::pixelRow(bitmap, 0));
    // The step between rows is measured, as it need not be the width times 4. A single row has no
    // second one to measure against and uses the plain width.
    const qsizetype stride =
        height > 1 ? reinterpret_cast<const uchar*>(raster::pixelRow(bitmap, 1)) - first : bitmap.width() * 4;
    return QImage(first, bitmap.width(), height, stride, QImage::Format_RGB32);
}

// The tool box's title: the word for "tool" as it was stored in Shift-JIS (83 63 81 5B 83 8B).
const char16_t kToolBoxTitle[] = u"\u30C4\u30FC\u30EB";

}  // namespace

// ---- The canvas

CPixeditViewWidget::CPixeditViewWidget(CPixeditFrame& frame, QWidget* parent)
    : QWidget(parent), m_frame(frame) {
    // Without tracking, Qt reports moves only while a button is down, and the tools could not set
    // their cursor on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Looked up anew on each call because the active layer can change between events. The result may
// be null, and callers test for it.
CPixeditView* CPixeditViewWidget::view() const {
    CPixeditView* v = m_frame.activeView();
    // Layers come and go; whichever is active takes its dialogs from this window.
    if (v && !v->m_pInsertionDialogs) v->m_pInsertionDialogs = m_insertionDialogs;
    return v;
}

// The view knows nothing of the ruler: its point 0,0 lies this far into the widget both ways.
// Sizes and points sent to the view have the margin taken off, and points coming from it have it
// added.
int CPixeditViewWidget::rulerMargin() const {
    return m_frame.image().m_settings.ruler ? kRulerBand : 0;
}

// Maps a Qt key to the Windows virtual-key code that the view and its accelerators use. A result
// of 0 means no match, and the key handlers then leave the event to QWidget.
std::uint32_t CPixeditViewWidget::VirtualKey(int key, bool keypad) {
    // Qt gives keypad digits the same key values as the main row, so the keypad must be tested
    // first: 5 on the keypad gives 0x65, on the main row 0x35.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return 0x60 + static_cast<std::uint32_t>(key - Qt::Key_0);
    if (keypad && key == Qt::Key_Plus) return 0x6B;
    if (keypad && key == Qt::Key_Minus) return 0x6D;
    // For letters and digits Qt's key value and the virtual-key code are both the ASCII code, so
    // no table is needed.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<std::uint32_t>(key);
    switch (key) {
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Backtab; the view gets the plain Tab code, with Shift in the
        // flags.
        case Qt::Key_Backtab:
            return 0x09;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Shift:
            return 0x10;
        case Qt::Key_Control:
            return 0x11;
        case Qt::Key_Plus:
            return 0xBB;
        case Qt::Key_Minus:
            return 0xBD;
        default:
            return 0;
    }
}

// With a margin of 20, x 100.7 becomes 80. During a capture the result can be negative or lie past
// the canvas.
raster::Point CPixeditViewWidget::clientPoint(const QPointF& position) const {
    const int margin = rulerMargin();
    return {static_cast<std::int32_t>(position.x()) - margin,
            static_cast<std::int32_t>(position.y()) - margin};
}

std::uint32_t CPixeditViewWidget::mouseFlags(Qt::MouseButtons buttons,
                                             Qt::KeyboardModifiers modifiers) const {
    std::uint32_t flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// Carries out what the view recorded while it handled an event, as the view does not reach Qt
// itself. Each handler that passes input to the view calls this afterwards; without it a requested
// timer, capture or repaint would wait for the next event.
void CPixeditViewWidget::afterInput() {
    CPixeditView* v = view();
    if (!v) return;
    // The grab follows the view's flag. It is released only if this widget holds it, so another
    // widget's grab is left alone.
    if (v->m_bCapture)
        grabMouse();
    else if (QWidget::mouseGrabber() == this)
        releaseMouse();
    for (const auto& [id, period] : v->m_timerRequests) {
        // A start for a running id replaces it. Without the kill the old Qt timer would go on
        // ticking with no entry leading to it.
        if (m_timers.count(id)) killTimer(m_timers[id]);
        m_timers[id] = startTimer(period);
    }
    v->m_timerRequests.clear();
    // Stopped after the starts, as the view asked for them in that order within one event.
    for (std::int32_t id : v->m_timerKills)
        if (auto found = m_timers.find(id); found != m_timers.end()) {
            killTimer(found->second);
            m_timers.erase(found);
        }
    v->m_timerKills.clear();
    if (v->m_bFrameChanged) {
        // Cleared before the call, so a request made inside OnSize is kept for the next round.
        v->m_bFrameChanged = false;
        v->OnSize(width() - rulerMargin(), height() - rulerMargin());
    }
    // The rectangles serve as a sign that something changed: the whole widget is repainted. Tested
    // after OnSize, so that repaints it asks for are taken up too.
    if (!v->m_repaintRects.empty()) {
        v->m_repaintRects.clear();
        update();
    }
    warpPointer(*v);
    applyCursor(*v);
}

void CPixeditViewWidget::applyCursor(const CPixeditView& v) {
    // Qt is called just when the id changes. mouseMoveEvent also writes m_cursorId, to make this
    // test fail once the pointer comes back from the rulers.
    if (v.m_hCursor == m_cursorId) return;
    m_cursorId = v.m_hCursor;
    setCursor(EditorCursor(m_cursorId));
}

void CPixeditViewWidget::warpPointer(CPixeditView& v) {
    if (v.m_cursorWarps.empty()) return;
    // The pointer is really moved on X11 only. Elsewhere the wanted position is still recorded in
    // m_warps, but the pointer stays where it is.
    const bool movable = QGuiApplication::platformName() == QLatin1String("xcb");
    for (const raster::Point& client : v.m_cursorWarps) {
        const QPoint screen = mapToGlobal(QPoint(client.x + rulerMargin(), client.y + rulerMargin()));
        m_warps.push_back(screen);
        if (movable) QCursor::setPos(screen);
    }
    v.m_cursorWarps.clear();
}

// For changes that come from outside the canvas, such as a menu command or a panel. It sends the
// view its size, takes up the view's requests and repaints, the last even without a view.
void CPixeditViewWidget::refresh() {
    if (CPixeditView* v = view()) {
        // A widget smaller than the ruler band would give a negative size, so the size stops at 0.
        v->OnSize(std::max(width() - rulerMargin(), 0), std::max(height() - rulerMargin(), 0));
        afterInput();
    }
    update();
}

void CPixeditViewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CPixeditView* v = view();
    const int margin = rulerMargin();
    if (!v) {
        painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        return;
    }
    // The whole client area is rendered into the back buffer, so repaint requests still waiting
    // are met by this pass and can be cleared.
    v->RenderView({0, 0, v->m_clientSize.cx, v->m_clientSize.cy});
    v->m_repaintRects.clear();
    if (v->m_backBuffer.width() > 0) painter.drawImage(margin, margin, imageOf(v->m_backBuffer));
    if (margin > 0) {
        // Both bitmaps must live until their drawImage calls are done, since imageOf only points
        // into them.
        raster::Bitmap32 top, left;
        v->DrawRulerBands({width(), height()}, top, left);
        // The source rectangle cuts the band to the margin's height, so it cannot paint over the
        // canvas; the left band is cut by width in the same way.
        if (top.width() > 0) painter.drawImage(0, 0, imageOf(top), 0, 0, width(), margin);
        if (left.width() > 0) painter.drawImage(0, 0, imageOf(left), 0, 0, margin, height());
    }
}

void CPixeditViewWidget::resizeEvent(QResizeEvent*) {
    if (CPixeditView* v = view()) {
        v->OnSize(std::max(width() - rulerMargin(), 0), std::max(height() - rulerMargin(), 0));
        update();
    }
}

void CPixeditViewWidget::mousePressEvent(QMouseEvent* event) {
    CPixeditView* v = view();
    if (!v) return;
    // The view counts buttons as 0 left, 1 middle and 2 for the rest.
    const int button = event->button() == Qt::LeftButton ? 0 : event->button() == Qt::MiddleButton ? 1 : 2;
    v->OnButtonDown(button, mouseFlags(event->buttons(), event->modifiers()), clientPoint(event->position()));
    afterInput();
}

void CPixeditViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    CPixeditView* v = view();
    if (!v) return;
    const int button = event->button() == Qt::LeftButton ? 0 : event->button() == Qt::MiddleButton ? 1 : 2;
    // Qt leaves the released button out of buttons(), so the flags show the buttons still held.
    v->OnButtonUp(button, mouseFlags(event->buttons(), event->modifiers()), clientPoint(event->position()));
    afterInput();
}

void CPixeditViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    CPixeditView* v = view();
    if (!v) return;
    const int button = event->button() == Qt::LeftButton ? 0 : event->button() == Qt::MiddleButton ? 1 : 2;
    v->OnDblClk(button, mouseFlags(event->buttons(), event->modifiers()), clientPoint(event->position()));
    afterInput();
}

void CPixeditViewWidget::mouseMoveEvent(QMouseEvent* event) {
    CPixeditView* v = view();
    if (!v) return;
    const int margin = rulerMargin();
    // While the view has the capture the tool keeps getting moves over the rulers too, so a drag
    // can run past the canvas edge.
    if (!v->m_bCapture && (event->position().x() < margin || event->position().y() < margin)) {
        // Over the rulers: the arrow, and the tool sees the pointer leave its canvas.
        if (m_cursorId != kCursorArrow) {
            v->OnMouseLeave();
            afterInput();
            // Set after afterInput, which may have applied the view's own cursor. Leaving the
            // arrow in m_cursorId makes applyCursor put the tool's cursor back on the canvas.
            m_cursorId = kCursorArrow;
            setCursor(Qt::ArrowCursor);
        }
        return;
    }
    // The tool answers for the cursor first, then takes the move (which may change it again).
    constexpr std::int32_t kHitClient = 1, kMouseMoveMessage = 0x200;
    v->OnSetCursor(kHitClient, kMouseMoveMessage);
    v->OnMouseMove(mouseFlags(event->buttons(), event->modifiers()), clientPoint(event->position()));
    afterInput();
}

// Shift going down arrives without the Shift modifier, and its bit is added. Shift going up while
// Ctrl is held arrives with both, and MK_CONTROL alone is left.
std::uint32_t CPixeditViewWidget::keyFlags(const QKeyEvent& event, bool pressed) {
    std::uint32_t flags = 0;
    if (event.modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (event.modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
    // X11 reports the modifiers as they were before the event; the tools want them as they are
    // after it, when Shift or Ctrl itself went down or up.
    const std::uint32_t own = event.key() == Qt::Key_Shift     ? MK_SHIFT
                              : event.key() == Qt::Key_Control ? MK_CONTROL
                                                               : 0;
    return pressed ? flags | own : flags & ~own;
}

void CPixeditViewWidget::keyPressEvent(QKeyEvent* event) {
    CPixeditView* v = view();
    const std::uint32_t key = VirtualKey(event->key(), event->modifiers() & Qt::KeypadModifier);
    // A key with Alt belongs to the menus (Alt+F, Alt+T): never a tool's key nor a command's.
    if (!v || key == 0 || (event->modifiers() & Qt::AltModifier)) return QWidget::keyPressEvent(event);
    const std::uint32_t modifiers = keyFlags(*event, true);
    // Auto-repeat presses that Qt has merged into one event reach the tool as its repeat count.
    CanvasKeyDown(*v, key, modifiers, static_cast<std::uint32_t>(event->count()), onCommand);
    afterInput();
}

// A key bound to a command runs it, and an unbound one goes to the tool. It needs just the view
// and a callback, so it works without a widget.
void CanvasKeyDown(CPixeditView& view, std::uint32_t key, std::uint32_t modifiers, std::uint32_t repeat,
                   const std::function<bool(std::int32_t)>& frameCommand) {
    const std::uint16_t command = view.TranslateKey(static_cast<std::uint16_t>(key), modifiers);
    if (command != 0) {
        // Ids from 10000 to 10999 choose a tool. Other commands are offered to the frame first and
        // fall to the view if it declines. runCommand answers true even for a disabled frame
        // command, so the view does not run that one after all.
        const bool tool = command >= 10000 && command < 11000;
        if (tool)
            view.SwitchTool(command);
        else if (!(frameCommand && frameCommand(command)))
            view.OnCommand(command);
    } else {
        // The tool reads the modifier keys' state as mouse flags (the Zoom tool's Shift and Ctrl).
        view.OnKeyDown(key, repeat, modifiers);
    }
}

// Tells the frame's commands from those the view handles alone. The twenty ids from cmd::Undo on
// count without a prompt, so that a drop-down step such as cmd::Undo + 3 passes.
bool IsFrameCommand(std::int32_t id) {
    return !PromptString(id).empty() || (id >= cmd::Undo && id < cmd::Undo + 20);
}

void CPixeditViewWidget::keyReleaseEvent(QKeyEvent* event) {
    CPixeditView* v = view();
    const std::uint32_t key = VirtualKey(event->key(), event->modifiers() & Qt::KeypadModifier);
    if (!v || key == 0 || (event->modifiers() & Qt::AltModifier)) return QWidget::keyReleaseEvent(event);
    v->OnKeyUp(key, 1, keyFlags(*event, false));
    afterInput();
}

void CPixeditViewWidget::enterEvent(QEnterEvent*) {
    // The canvas takes the keys as soon as the pointer is over it.
    setFocus(Qt::MouseFocusReason);
}

void CPixeditViewWidget::leaveEvent(QEvent*) {
    if (CPixeditView* v = view()) {
        // The tool may ask for a repaint or a timer stop as the pointer leaves, hence the
        // afterInput call that follows.
        v->OnMouseLeave();
        afterInput();
    }
}

void CPixeditViewWidget::timerEvent(QTimerEvent* event) {
    CPixeditView* v = view();
    // Qt's timer number is traced back to the id the view chose when it asked for the timer.
    for (const auto& [id, timer] : m_timers)
        if (timer == event->timerId() && v) {
            v->OnTimer(id);
            afterInput();
            // The loop must end here: afterInput can add or erase entries of m_timers, which may
            // invalidate the iterator.
            return;
        }
}

// ---- The frame window

CPixeditFrameWindow::CPixeditFrameWindow(QWidget* parent) : QMainWindow(parent) {
    // Made before the widgets, because the canvas keeps a reference to it and the panels work on
    // its image.
    m_frame = std::make_unique<CPixeditFrame>(*this);
    m_frame->m_pWindow = this;
    setWindowTitle(kEditorCaption);
    resize(800, 600);
    setMinimumSize(800, 600);

    for (const Menu& menu : FrameMenus()) {
        QMenu* top = menuBar()->addMenu(QString::fromUtf8(menu.caption));
        // A std::function, so that the lambda can call itself for a submenu. It is used only
        // inside this loop, which makes the captures by reference valid.
        std::function<void(QMenu*, const std::vector<MenuItem>&)> fill =
            [&](QMenu* into, const std::vector<MenuItem>& items) {
                for (const MenuItem& item : items) {
                    if (item.id == 0) {
                        into->addSeparator();
                    } else if (!item.submenu.empty()) {
                        fill(into->addMenu(QString::fromUtf8(item.text)), item.submenu);
                    } else {
                        QAction* action = into->addAction(QString::fromUtf8(item.text));
                        // The handler captures a copy of the id, since it runs long after this
                        // loop has ended.
                        const std::int32_t id = item.id;
                        action->setStatusTip(QString::fromStdString(StatusPrompt(id)));
                        action->setCheckable(id == cmd::Grid || id == cmd::Ruler || id == cmd::PreviewImage ||
                                             id == cmd::PreviewLayer);
                        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
                        // Lets action() find the item and UpdateCommandStates go through them all.
                        // Separators and submenu titles are not entered.
                        m_actions[id] = action;
                    }
                }
            };
        fill(top, menu.items);
    }

    m_toolBar = new CEditorToolBar(this);
    m_toolBar->SetCommandTexts(&CommandTexts());
    m_toolBar->LoadToolBar(kFrameToolBar);
    m_toolBar->onCommand = [this](std::int32_t id) { runCommand(id); };
    m_toolBar->onDropDown = [this](QToolButton* button, std::int32_t id) {
        fillDropDown(button, id == cmd::Undo);
    };
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_statusBar = new CEditorStatusBar(this);
    setStatusBar(m_statusBar);

    m_canvas = new CPixeditViewWidget(*m_frame, this);
    // The answer counts here: false sends the command back to the view in CanvasKeyDown.
    m_canvas->onCommand = [this](std::int32_t id) { return runCommand(id); };
    m_canvas->setInsertionDialogs(this);
    setCentralWidget(m_canvas);

    // States are polled ten times a second, so changes made by a tool or a panel show up without a
    // notice of their own.
    connect(&m_updateTimer, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
    m_updateTimer.start(100);
    // Last, as it uses the canvas, the tool bar and the actions. Its own timer handler must also
    // be connected after the one above, since Qt calls slots in the order of connection.
    createPanels();
}

CPixeditFrameWindow::~CPixeditFrameWindow() {
    // Cleared before the panels go, so that a notice from the frame cannot reach the relay or the
    // window during the teardown.
    m_frame->m_pWindow = nullptr;
    // The panels work on the frame's image: they go before it.
    for (QDockWidget* bar : findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        bar->blockSignals(true);  // the previews' shown settings stay as they were
        delete bar;
    }
}

namespace {

// The frame's notices: the window's own two, the others to the panels.
class PanelRelay final : public QObject, public PixeditRepaint {
public:
    // The hub is the QObject parent and deletes the relay, so its reference to the hub holds for
    // as long as the relay exists.
    PanelRelay(PixeditRepaint& window, PanelHub& hub) : QObject(&hub), m_window(window), m_hub(hub) {}
    void StatusText(const std::string& text) override { m_window.StatusText(text); }
    // A canvas repaint can mean changed pixels, so both previews are told to follow.
    void InvalidateView(const CPixeditView& view, const raster::Rect* rect) override {
        m_window.InvalidateView(view, rect);
        emit m_hub.layerPreviewChanged();
        emit m_hub.imagePreviewChanged();
    }
    void LayerListChanged() override { emit m_hub.layersChanged(); }
    void ClipboardListChanged() override { emit m_hub.clipboardChanged(); }
    void LayerPreviewChanged() override { emit m_hub.layerPreviewChanged(); }
    void ImagePreviewChanged() override { emit m_hub.imagePreviewChanged(); }
    void ToolBoxColoursChanged() override { emit m_hub.coloursChanged(); }
    void ToolSelected(std::int32_t toolId) override { emit m_hub.toolSelected(toolId); }

private:
    PixeditRepaint& m_window;
    PanelHub& m_hub;
};

}  // namespace

void CPixeditFrameWindow::createPanels() {
    auto* hub = new PanelHub(m_frame->image(), this);
    hub->setObjectName(QStringLiteral("panelHub"));
    hub->setCanvas(m_canvas);
    // Takes off the same margin as clientPoint, so that panels and mouse events agree on a canvas
    // point.
    hub->toClient = [this](QPoint point) {
        return point - QPoint(m_canvas->rulerMargin(), m_canvas->rulerMargin());
    };
    hub->refreshCanvas = [this] { m_canvas->refresh(); };
    // Replaces the plain window set by the constructor. The relay belongs to the hub; the frame
    // just points at it.
    m_frame->m_pWindow = new PanelRelay(*this, *hub);

    auto* toolBox = new CToolBoxBar(*hub, QString::fromUtf16(kToolBoxTitle), this);
    QFont kana = toolBox->font();
    // The first family is tried for the Japanese title, and the font's own family stays as the
    // fallback.
    kana.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), kana.family()});
    toolBox->setFont(kana);
    addDockWidget(Qt::LeftDockWidgetArea, toolBox);
    auto* panels = new CSectionBar(*hub, this);
    addDockWidget(Qt::RightDockWidgetArea, panels);
    AcceptPanelDrops(*hub, panels->layerHost()->panel());

    // The previews float beside the canvas, hidden until shown; the layer's one a cursor further.
    FrameSettings& settings = m_frame->image().m_settings;
    // Each row points at the setting that records whether the preview is shown. The docks write
    // through that pointer, so they must not outlive the frame's image.
    const struct {
        std::int32_t id;
        PreviewKind kind;
        const char* title;
        std::int32_t* shown;
        int offset;
    } previews[] = {
        {cmd::PreviewImage, PreviewKind::Image, "Preview Image...", &settings.image, 0},
        {cmd::PreviewLayer, PreviewKind::Layer, "Preview Layer...", &settings.layer, look::kCxCursor}};
    for (const auto& p : previews) {
        auto* bar = new CPreviewBar(*hub, p.kind, QString::fromLatin1(p.title), this);
        bar->move(QPoint(270, 50) + QPoint(p.offset, p.offset));
        bar->resize(160, 160);
        // Restored before the connection below, so this call does not itself write the setting.
        bar->setVisible(*p.shown != 0);
        std::int32_t* shown = p.shown;
        connect(bar, &QDockWidget::visibilityChanged, this,
                [bar, shown] { *shown = bar->isVisible() ? 1 : 0; });
        // One toggle serves the menu item and the tool bar button. The same click also reaches
        // runCommand, where the frame accepts the preview ids without acting, so the preview flips
        // once.
        const auto toggle = [bar] {
            bar->setVisible(!bar->isVisible());
            if (bar->isVisible()) bar->raise();
        };
        if (QAction* item = action(p.id)) connect(item, &QAction::triggered, bar, toggle);
        if (QToolButton* button = m_toolBar->button(p.id))
            connect(button, &QToolButton::clicked, bar, toggle);
    }
    // Runs on the same tick after UpdateCommandStates, which has just unchecked the preview items
    // because IsChecked gives false for them; the real state is put back here.
    connect(&m_updateTimer, &QTimer::timeout, hub, [this, hub] {
        emit hub->idleUpdate();
        for (const std::int32_t id : {cmd::PreviewImage, cmd::PreviewLayer})
            if (QAction* item = action(id)) {
                // Found by object name, which must be the command id in decimal.
                const bool shown = findChild<QDockWidget*>(QString::number(id))->isVisible();
                item->setChecked(shown);
                if (QToolButton* button = m_toolBar->button(id)) button->setChecked(shown);
            }
    });
}

// Null for an id without a menu item of its own, such as a drop-down step.
QAction* CPixeditFrameWindow::action(std::int32_t id) const {
    auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

QToolButton* CPixeditFrameWindow::barButton(std::int32_t id) const {
    return m_toolBar->button(id);
}

QLabel* CPixeditFrameWindow::statusPane(int index) const {
    return m_statusBar->pane(index);
}

bool CPixeditFrameWindow::runCommand(std::int32_t id) {
    // Both go through close(), so closeEvent gets its chance to ask about unsaved changes.
    if (id == cmd::Close || id == cmd::Quit) {
        close();
        return true;
    }
    // False tells the canvas that the view should take the command. Past this point the answer is
    // true even if the frame refuses, because the command was the frame's to decide.
    if (!IsFrameCommand(id)) return false;
    m_frame->OnCommand(id);
    // The command may have left requests in the view, and refresh takes them up as after a mouse
    // or key event.
    m_canvas->refresh();
    UpdateCommandStates();
    return true;
}

void CPixeditFrameWindow::fillDropDown(QToolButton* button, bool undo) {
    QMenu* menu = button->menu();
    // Filled afresh from the current histories; clear() also deletes the old rows' actions.
    menu->clear();
    const auto items = undo ? m_frame->UndoDropDown() : m_frame->RedoDropDown();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Row i runs the base id plus i: the third Undo row sends cmd::Undo + 2.
        const std::int32_t id = (undo ? cmd::Undo : cmd::Redo) + static_cast<std::int32_t>(i);
        menu->addAction(QString::fromStdString(items[i]), this, [this, id] { runCommand(id); });
    }
}

// Safe to repeat on each tick: setting a check mark does not emit triggered, so no command runs
// from here.
void CPixeditFrameWindow::UpdateCommandStates() {
    for (auto& [id, action] : m_actions) {
        action->setEnabled(m_frame->IsEnabled(id));
        if (action->isCheckable()) action->setChecked(m_frame->IsChecked(id));
    }
    for (const std::int32_t id : ToolBarButtons())
        if (QToolButton* button = m_toolBar->button(id)) button->setEnabled(m_frame->IsEnabled(id));
    // The view's texts 0, 1 and 2 go to panes 1, 2 and 3. The first two are written even when
    // empty, which clears them. Pane 3 also shows the text from StatusText, so an empty third text
    // leaves it alone.
    if (CPixeditView* view = m_frame->activeView())
        for (int i = 0; i < 3; ++i)
            if (!view->m_statusPanes[static_cast<std::size_t>(i)].empty() || i < 2)
                statusPane(i + 1 < 3 ? i + 1 : 3)
                    ->setText(QString::fromStdString(view->m_statusPanes[static_cast<std::size_t>(i)]));
}

Answer CPixeditFrameWindow::AskSaveChanges(const std::string& text) {
    // Raised first, so the question does not open behind another window.
    BringToFront();
    const auto answer =
        QMessageBox::question(this, kEditorCaption, QString::fromStdString(text),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Closing the box without choosing a button comes back as Cancel, so nothing is thrown away by
    // it.
    return answer == QMessageBox::Yes ? Answer::Yes : answer == QMessageBox::No ? Answer::No : Answer::Cancel;
}

void CPixeditFrameWindow::ShowMessage(const std::string& text) {
    // Shown without waiting for it: the editor's requests go on meanwhile.
    m_lastMessage = text;
    auto* box = new QMessageBox(QMessageBox::Warning, kEditorCaption, QString::fromStdString(text),
                                QMessageBox::Ok, this);
    // The function returns while the box is still open, so the box lives on the heap and deletes
    // itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

std::optional<std::filesystem::path> CPixeditFrameWindow::SaveFileDialog() {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("bmp files(*.bmp)"));
    // A name typed without an ending gets one: "icon" becomes "icon.bmp".
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

std::optional<std::filesystem::path> CPixeditFrameWindow::OpenFileDialog() {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("bmp files(*.bmp)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

std::optional<NewImageChoice> CPixeditFrameWindow::NewImageDialog(std::int32_t maxWidth,
                                                                  std::int32_t maxHeight,
                                                                  std::int32_t interval,
                                                                  std::int32_t presetWidth,
                                                                  std::int32_t presetHeight) {
    const int maxSize[2] = {maxWidth, maxHeight};
    CNewImageDlgWidget dialog(std::span<const int, 2>(maxSize), interval, this);
    // The presets must be in place before DoModal. The results are read from the same object, and
    // only after the dialog was accepted.
    dialog.dialog().presetWidth = presetWidth;
    dialog.dialog().presetHeight = presetHeight;
    if (dialog.DoModal() != QDialog::Accepted) return std::nullopt;
    return NewImageChoice{dialog.dialog().width, dialog.dialog().height, dialog.dialog().colorCount};
}

std::optional<ResizeChoice> CPixeditFrameWindow::ResizeDialog(std::int32_t width, std::int32_t height,
                                                              std::int32_t maxWidth, std::int32_t maxHeight,
                                                              std::int32_t interval) {
    const int maxSize[2] = {maxWidth, maxHeight};
    CResizeImageDlgWidget dialog(width, height, std::span<const int, 2>(maxSize), interval, this);
    if (dialog.DoModal() != QDialog::Accepted) return std::nullopt;
    const CResizeImageDlg& d = dialog.dialog();
    // The single anchor number is split by three into column and row: anchor 5 gives 2 and 1, each
    // in the range 0 to 2 that onResize tests.
    return ResizeChoice{d.newWidth, d.newHeight, d.anchor % 3, d.anchor / 3, d.horzAdjust, d.vertAdjust};
}

// Fills the dialog from the arguments and writes its settings and tile size back only if it was
// accepted. The frame passes copies and ignores them on false.
bool CPixeditFrameWindow::SettingDialog(FrameSettings& settings, std::int32_t& tileWidth,
                                        std::int32_t& tileHeight, HotKeyMap& hotKeys) {
    // The tools' rows with their keys as the frame holds them now.
    ToolHotKeyTable table = kDefaultToolHotKeys;
    // The default table supplies the rows and their order, and the frame's map replaces the keys.
    // Rows with command 0 or without an entry keep the default.
    for (AccelEntry& entry : table)
        if (auto found = hotKeys.find(entry.cmd); entry.cmd != 0 && found != hotKeys.end())
            entry.key = found->second;
    CSettingDlgWidget widget(std::span<AccelEntry>(table), std::span<const char* const>(kToolNames), hotKeys,
                             this);
    CSettingDlg& dialog = widget.dialog();
    dialog.pixelGrid = settings.pixelGrid;
    dialog.tileGrid = settings.tileGrid;
    dialog.tileWidth = tileWidth;
    dialog.tileHeight = tileHeight;
    dialog.pixelGridColor = settings.pixelGridColor;
    dialog.tileGridColor = settings.tileGridColor;
    dialog.rulerBkColor = settings.rulerBackgroundColor;
    dialog.rulerTextColor = settings.rulerTextColor;
    dialog.rulerMarkColor = settings.rulerGraduationsColor;
    dialog.rulerOrigin = settings.alignCenter;
    if (widget.DoModal() != QDialog::Accepted) return false;
    // Mirrors the block above field by field, so a setting added to one must be added to the
    // other.
    settings.pixelGrid = dialog.pixelGrid;
    settings.tileGrid = dialog.tileGrid;
    tileWidth = dialog.tileWidth;
    tileHeight = dialog.tileHeight;
    settings.pixelGridColor = dialog.pixelGridColor;
    settings.tileGridColor = dialog.tileGridColor;
    settings.rulerBackgroundColor = dialog.rulerBkColor;
    settings.rulerTextColor = dialog.rulerTextColor;
    settings.rulerGraduationsColor = dialog.rulerMarkColor;
    settings.alignCenter = dialog.rulerOrigin;
    return true;
}

void CPixeditFrameWindow::BringToFront() {
    // A window that is still hidden stays hidden: raising is for one already on screen.
    if (!isVisible()) return;
    raise();
    activateWindow();
}

void CPixeditFrameWindow::StatusText(const std::string& text) {
    statusPane(3)->setText(QString::fromStdString(text));
}

void CPixeditFrameWindow::InvalidateView(const CPixeditView&, const raster::Rect*) {
    // The frame knows this window before the constructor has made the canvas, hence the test. The
    // rectangle is not used; the whole canvas is refreshed.
    if (m_canvas) m_canvas->refresh();
}

void CPixeditFrameWindow::closeEvent(QCloseEvent* event) {
    // If a close handler is set, its answer alone counts and the frame is not asked. Otherwise
    // QueryClose may put the save question, and ignoring the event keeps the window open.
    if (onCloseRequest ? onCloseRequest() : m_frame->QueryClose(true))
        event->accept();
    else
        event->ignore();
}

}  // namespace kel::pixedit
