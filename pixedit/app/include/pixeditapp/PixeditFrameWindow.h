#pragma once
// The editor's window over CPixeditFrame: caption, menus, the tool bar with the Undo and Redo
// drop-downs, the status bar's four panes, the docks of the tool box and the panels, and the
// canvas widget of the active layer with the rulers in its margins. A 100 ms timer brings the
// commands' enabled and checked states up to date.

#include <QMainWindow>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pixedit/InsertionTools.h"
#include "pixeditapp/PixeditFrame.h"

class QAction;
class QKeyEvent;
class QLabel;
class QDockWidget;
class QToolButton;

namespace kel::pixedit {

class CEditorToolBar;
class CEditorStatusBar;

// The canvas of a layer view: paints the view's back buffer (and the ruler bands in a margin of
// the band's depth when rulers are shown) and hands Qt's input to the view as its calls. It shows
// the cursor the view's tool chose and moves the pointer where the tool asks; X11 lets a program
// move the pointer, Wayland and the offscreen platform do not, and there the moves are only kept.
class CPixeditViewWidget : public QWidget {
public:
    CPixeditViewWidget(CPixeditFrame& frame, QWidget* parent = nullptr);
    // The margin the rulers take (0 without rulers).
    int rulerMargin() const;
    // The view's size brought up to date, its timers started, and a repaint.
    void refresh();
    // Qt's key as a virtual-key code (0 when it has none); the keypad's digits as the pad keys.
    static std::uint32_t VirtualKey(int qtKey, bool keypad);
    // Input the view did not take as a command goes here (frame commands and tools).
    std::function<bool(std::int32_t)> onCommand;
    // The dialogs the Text and Picture tools of every view shown here open.
    void setInsertionDialogs(InsertionDialogs* dialogs) { m_insertionDialogs = dialogs; }
    // The editor cursor id shown now (kCursorArrow before any tool chose one).
    std::int32_t cursorId() const { return m_cursorId; }
    // Every pointer move the tools asked for, in screen coordinates, oldest first.
    const std::vector<QPoint>& pointerWarps() const { return m_warps; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    CPixeditView* view() const;
    void afterInput();
    void applyCursor(const CPixeditView& view);
    void warpPointer(CPixeditView& view);
    raster::Point clientPoint(const QPointF& position) const;
    std::uint32_t mouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;
    // Shift and Ctrl as mouse flags once the key event is done.
    static std::uint32_t keyFlags(const QKeyEvent& event, bool pressed);

    CPixeditFrame& m_frame;
    std::map<std::int32_t, int> m_timers;  // the view's timer id -> Qt's
    InsertionDialogs* m_insertionDialogs = nullptr;
    std::int32_t m_cursorId = -1;
    std::vector<QPoint> m_warps;
};

// A key going down on a canvas: a tool's hot key switches the tool, a command goes to the frame
// (frameCommand, when it takes it) or else to the view, and any other key to the tool.
void CanvasKeyDown(CPixeditView& view, std::uint32_t key, std::uint32_t modifiers, std::uint32_t repeat,
                   const std::function<bool(std::int32_t)>& frameCommand);
// The commands that go through the frame: every command of the menus (the frame runs its own and
// hands the Edit and Image commands to the active view, each under its enable rule) and the
// undo and redo steps.
bool IsFrameCommand(std::int32_t id);

class CPixeditFrameWindow : public QMainWindow,
                            public FrameUi,
                            public PixeditRepaint,
                            public InsertionDialogs {
public:
    explicit CPixeditFrameWindow(QWidget* parent = nullptr);
    ~CPixeditFrameWindow() override;

    CPixeditFrame& frame() { return *m_frame; }
    CPixeditViewWidget* canvas() const { return m_canvas; }
    // The close check before the window goes; set by the editor's record.
    std::function<bool()> onCloseRequest;
    // Runs the update handlers (what the 100 ms timer does).
    void UpdateCommandStates();
    // The menu item and the tool-bar button of a command (null when it has none).
    QAction* action(std::int32_t id) const;
    QToolButton* barButton(std::int32_t id) const;
    QLabel* statusPane(int index) const;
    QToolButton* undoButton() const { return barButton(cmd::Undo); }
    QToolButton* redoButton() const { return barButton(cmd::Redo); }
    CEditorToolBar* toolBar() const { return m_toolBar; }

    // FrameUi
    Answer AskSaveChanges(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    std::optional<std::filesystem::path> SaveFileDialog() override;
    std::optional<std::filesystem::path> OpenFileDialog() override;
    std::optional<NewImageChoice> NewImageDialog(std::int32_t maxWidth, std::int32_t maxHeight,
                                                 std::int32_t interval, std::int32_t presetWidth,
                                                 std::int32_t presetHeight) override;
    std::optional<ResizeChoice> ResizeDialog(std::int32_t width, std::int32_t height, std::int32_t maxWidth,
                                             std::int32_t maxHeight, std::int32_t interval) override;
    bool SettingDialog(FrameSettings& settings, std::int32_t& tileWidth, std::int32_t& tileHeight,
                       HotKeyMap& hotKeys) override;
    void BringToFront() override;
    // The text of the last message shown.
    const std::string& lastMessage() const { return m_lastMessage; }

    // PixeditRepaint
    void StatusText(const std::string& text) override;
    void InvalidateView(const CPixeditView& view, const raster::Rect* rect) override;

    // InsertionDialogs: the Text Insertion and Image Insertion dialogs, modal over the window.
    bool RunTextInsertion(const PixeditImage* image, const raster::LogFont& font, raster::ColorRef colour,
                          TextInsertionResult& result) override;
    bool RunImageInsertion(const PixeditImage* image, raster::ColorRef transparentColour,
                           raster::ColorRef otherColour, ImageInsertionResult& result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool runCommand(std::int32_t id);
    // The tool box, the panels bar and the two previews, with the canvas taking their drops.
    void createPanels();
    void fillDropDown(QToolButton* button, bool undo);

    std::unique_ptr<CPixeditFrame> m_frame;
    CPixeditViewWidget* m_canvas = nullptr;
    std::map<std::int32_t, QAction*> m_actions;  // the menus' items
    CEditorToolBar* m_toolBar = nullptr;
    CEditorStatusBar* m_statusBar = nullptr;
    QTimer m_updateTimer;
    std::string m_lastMessage;
};

}  // namespace kel::pixedit
