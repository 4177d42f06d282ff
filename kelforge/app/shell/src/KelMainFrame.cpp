/*
 * Runs the main window around the document's child frames. Menu items, toolbar buttons and keys
 * all end in onCommand, which offers a command id to the document or view first and to the frame's
 * own handlers last. commandState finds the enabled and checked state of an id, and updateUi
 * carries these states to the actions, swaps the menu set and refreshes the title and the "MOD"
 * pane. updateUi runs after each command, when a child window is activated and on a timer, so the
 * document need not report its changes to the frame.
 */
#include "kelforgeshell/KelMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QUrlQuery>
#include <QWhatsThis>

#include <algorithm>

#include "kelforgedoc/CommandIds.h"
#include "kelforgeshell/KelChildFrame.h"
#include "kelforgeshell/ShellIcons.h"
#include "kelforgeshell/ShellIds.h"
#include "kelforgeshell/ShellText.h"

namespace kel::forge::shell {

namespace {

namespace dcmd = doc::cmd;

// How often the commands' states, "MOD" and the title follow the document while idle.
constexpr int kIdleUpdateMs = 100;
// The list uses six consecutive ids, kRecentFile1 to kRecentFile1 + 5. fillRecentFiles and
// updateStates recognise its entries by this range alone, so no other command may have an id
// inside it.
constexpr std::size_t kRecentFileItems = 6;
// The bars carry their ids as decimal object names: 0xE800 becomes "59392".
constexpr int kToolBarId = 0xE800;
constexpr int kStatusBarId = 0xE801;

// The bug tracker's pages, below the address of setting "Bug tracker".
constexpr const char* kBugProduct = "Kel";
constexpr const char* kBugComponent = "Kelforge";

// Takes the menu text that shellText has for the id. An entry that needs another text is written
// out as a pair, as Exit is in the document's File menu.
KelMainFrame::MenuItem item(std::uint32_t id) {
    return {id, shellText(id)};
}

// buildMenu tests only the id, so 0 can never stand for a command.
const KelMainFrame::MenuItem kSeparator{0, {}};

struct Accelerator {
    QKeyCombination keys;
    std::uint32_t id;
};

// One command may have several keys, as copy has Ctrl+C and Ctrl+Insert, but a key combination may
// appear only once: Qt treats a shortcut shared by two active actions as ambiguous and triggers
// neither. A key named after the tab in a menu text is only displayed; it works through an entry
// here.
const Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_A, dcmd::kInsertAnimation},
    {Qt::CTRL | Qt::Key_C, cmd::kEditCopy},
    {Qt::CTRL | Qt::Key_F, dcmd::kFileProperties},
    {Qt::CTRL | Qt::Key_I, dcmd::kInsertImage},
    {Qt::CTRL | Qt::Key_M, dcmd::kInsertMidi},
    {Qt::CTRL | Qt::Key_N, cmd::kFileNew},
    {Qt::CTRL | Qt::Key_O, cmd::kFileOpen},
    {Qt::CTRL | Qt::Key_S, cmd::kFileSave},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_S, cmd::kFileSaveAs},
    {Qt::CTRL | Qt::Key_T, dcmd::kInsertText},
    {Qt::CTRL | Qt::Key_V, cmd::kEditPaste},
    {Qt::ALT | Qt::Key_Backspace, dcmd::kUndo},
    {QKeyCombination(Qt::Key_Delete), cmd::kDelete},
    {Qt::SHIFT | Qt::Key_Delete, cmd::kEditCut},
    {QKeyCombination(Qt::Key_F1), cmd::kHelp},
    {Qt::SHIFT | Qt::Key_F1, cmd::kContextHelp},
    {QKeyCombination(Qt::Key_F6), cmd::kNextPane},
    {Qt::SHIFT | Qt::Key_F6, cmd::kPreviousPane},
    {Qt::CTRL | Qt::Key_Insert, cmd::kEditCopy},
    {Qt::SHIFT | Qt::Key_Insert, cmd::kEditPaste},
    {Qt::CTRL | Qt::Key_W, dcmd::kInsertWave},
    {Qt::CTRL | Qt::Key_X, cmd::kEditCut},
    {Qt::CTRL | Qt::Key_Y, dcmd::kRedo},
    {Qt::CTRL | Qt::Key_Z, dcmd::kUndo},
    {Qt::ALT | Qt::Key_C, dcmd::kConvertAudioToAdpcm},
};

// Toolbar 128 in its order; 0 is a separator.
constexpr std::uint32_t kToolBarButtons[] = {
    cmd::kFileNew,
    cmd::kFileOpen,
    cmd::kFileSave,
    0,
    cmd::kEditCopy,
    cmd::kEditPaste,
    0,
    cmd::kAbout,
    cmd::kContextHelp,
    0,
    dcmd::kStart,
    dcmd::kPause,
    dcmd::kStop,
    0,
    dcmd::kEstimateSize,
    0,
    dcmd::kPlayCuePoints,
    dcmd::kLoopPlayback,
};

// The plain name of a command for a tooltip: no mnemonic, no key.
QString plainName(std::uint32_t id) {
    // A text such as "E&xit\tAlt+F4" becomes "Exit": the tab and what follows are cut, then the
    // ampersand is removed. Without a tab the whole text stays.
    QString text = commandText(id);
    if (const qsizetype tab = text.indexOf(u'\t'); tab >= 0) text.truncate(tab);
    text.remove(u'&');
    return text;
}

}  // namespace

KelMainFrame::KelMainFrame(doc::DocumentUi& ui, doc::SettingsProfile profile,
                           std::function<doc::KelMixerDoc*()> documentOf, QWidget* parent)
    : QMainWindow(parent),
      m_ui(ui),
      m_profile(std::move(profile)),
      m_documentOf(std::move(documentOf)),
      m_area(new QMdiArea(this)) {
    setObjectName(QString::number(ids::kMainFrame));
    setWindowTitle(shellText(ids::kMainFrame));
    setWindowIcon(applicationIcon());
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_area);
    // The first updateUi below already asks for the bug items' state, which depends on this cached
    // address.
    m_bugTracker = QString::fromStdString(m_profile.text("Bug tracker"));
    registerFrameCommands();
    buildMenus();
    buildAccelerators();
    buildToolBar();
    m_modifiedPane = new QLabel(this);
    m_modifiedPane->setObjectName(QString::number(ids::kStatusModified));
    // Wide enough for one letter more than "MOD", so the pane keeps its place in the status bar
    // while its text is empty.
    m_modifiedPane->setMinimumWidth(m_modifiedPane->fontMetrics().horizontalAdvance(QStringLiteral("MODX")));
    statusBar()->setObjectName(QString::number(kStatusBarId));
    statusBar()->addPermanentWidget(m_modifiedPane);
    m_idle = new QTimer(this);
    m_idle->setInterval(kIdleUpdateMs);
    connect(m_idle, &QTimer::timeout, this, &KelMainFrame::updateUi);
    m_idle->start();
    connect(m_area, &QMdiArea::subWindowActivated, this, [this] { updateUi(); });
    // Needs the menus, the toolbar's actions and the pane, so it comes after all of them are
    // built.
    updateUi();
}

KelMainFrame::~KelMainFrame() {
    // Frames that go with the window activate one another on the way: nothing is updated then.
    m_idle->stop();
    // The area is a child that the base class deletes after this class's members are gone, so a
    // late activation signal must not reach updateUi.
    m_area->disconnect(this);
}

// --- commands ----------------------------------------------------------------------------------

void KelMainFrame::setCommandHandler(std::uint32_t id, Handler handler, StateRule state) {
    // A second call for the same id replaces both the handler and its rule. An empty rule means
    // enabled and unchecked, as commandState shows.
    m_handlers[id] = {std::move(handler), std::move(state)};
}

KelChildFrame* KelMainFrame::activeFrame() const {
    // Gives null both when there is no current child window and when that window is not a
    // KelChildFrame.
    return dynamic_cast<KelChildFrame*>(m_area->currentSubWindow());
}

doc::View* KelMainFrame::activeView() const {
    const KelChildFrame* frame = activeFrame();
    return frame ? frame->view() : nullptr;
}

doc::KelMixerDoc* KelMainFrame::activeDocument() const {
    // Without a child window there is no active document for the frame, even if m_documentOf could
    // still supply one.
    if (m_area->subWindowList().isEmpty() || !m_documentOf) return nullptr;
    return m_documentOf();
}

// The first to know the command answers: the document if it has the command, then the view, then
// the frame's handler. A document command therefore never reaches a frame rule registered under
// the same id.
doc::CommandState KelMainFrame::commandState(std::uint32_t id) const {
    doc::View* view = activeView();
    doc::KelMixerDoc* document = activeDocument();
    doc::CommandState state;
    if (document && document->hasCommand(id)) return document->commandState(id, view);
    if (view && view->onUpdateCommand(id, state)) return state;
    const auto handler = m_handlers.find(id);
    if (handler == m_handlers.end()) return {};
    if (handler->second.second) return handler->second.second();
    return {true, false};
}

// Returns whether someone took the command. With a document open, the view is reached only through
// routeCommand, which gets it as an argument; the view is asked directly only when there is no
// document. The frame's handlers come last, for ids that neither has handled.
bool KelMainFrame::onCommand(std::uint32_t id) {
    bool handled = false;
    doc::View* view = activeView();
    doc::KelMixerDoc* document = activeDocument();
    if (document) {
        handled = document->routeCommand(id, view);
    } else if (view) {
        handled = view->onCommand(id);
    }
    if (!handled) {
        const auto handler = m_handlers.find(id);
        // The state is checked again here because the actions that carry the keys are never
        // disabled; without this a key would run a handler whose menu item is greyed out.
        if (handler != m_handlers.end() && commandState(id).enabled) {
            // The handler may replace the handlers: it runs from a copy.
            const Handler run = handler->second.first;
            run();
            handled = true;
        }
    }
    // Also needed when nothing handled the command: a click has already flipped the mark of a
    // checkable action, and this sets it back to the real state.
    updateUi();
    return handled;
}

void KelMainFrame::registerFrameCommands() {
    // isHidden tells whether the bar itself is hidden, whereas isVisible would also be false
    // whenever the whole frame is hidden. Handler and rule use the same test, so the mark and the
    // next toggle agree.
    setCommandHandler(
        cmd::kViewToolbar, [this] { m_toolBar->setVisible(m_toolBar->isHidden()); },
        [this] {
            return doc::CommandState{true, m_toolBar && !m_toolBar->isHidden()};
        });
    setCommandHandler(
        cmd::kViewStatusBar, [this] { statusBar()->setVisible(statusBar()->isHidden()); },
        [this] {
            return doc::CommandState{true, !statusBar()->isHidden()};
        });
    setCommandHandler(
        cmd::kMeasuresBeats,
        [this] {
            doc::KelMixerDoc* document = activeDocument();
            if (!document) return;
            document->setMeasuresAndBeats(!document->measuresAndBeats());
            // The views draw their time rulers anew in the new units.
            for (doc::View* view : document->views()) view->rulerKindChanged();
        },
        [this] {
            // The setting belongs to the document, so without one the item is disabled and
            // unchecked.
            const doc::KelMixerDoc* document = activeDocument();
            return doc::CommandState{document != nullptr, document && document->measuresAndBeats()};
        });
    // The tracker is read from the profile when a menu opens and when a bug item runs, not
    // on every idle update.
    const auto trackerSet = [this] { return doc::CommandState{!m_bugTracker.isEmpty(), false}; };
    setCommandHandler(
        cmd::kSubmitBug, [this] { openBugPage(cmd::kSubmitBug); }, trackerSet);
    setCommandHandler(
        cmd::kListBugs, [this] { openBugPage(cmd::kListBugs); }, trackerSet);
    setCommandHandler(cmd::kContextHelp, [] { QWhatsThis::enterWhatsThisMode(); });
    setCommandHandler(cmd::kNextPane, [this] { m_area->activateNextSubWindow(); });
    setCommandHandler(cmd::kPreviousPane, [this] { m_area->activatePreviousSubWindow(); });
    setCommandHandler(cmd::kExit, [this] { close(); });
}

// Builds the address for one of the two bug items. An empty setting or a scheme other than http
// and https gives an empty QUrl, which openBugPage reports as a failure.
QUrl KelMainFrame::bugPage(std::uint32_t id) const {
    const QString tracker = QString::fromStdString(m_profile.text("Bug tracker"));
    // Keeps the cache in step with the profile, so the bug items' state follows a changed setting
    // at the next update.
    m_bugTracker = tracker;
    if (tracker.isEmpty()) return {};
    QUrl url(tracker);
    // The pages are web pages: another kind of address opens nothing.
    if (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")) return {};
    // Trailing slashes go before the page is appended: a path of "/tools/" gives
    // "/tools/bugzilla/enter_bug.cgi", not a double slash.
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    QUrlQuery query;
    if (id == cmd::kSubmitBug) {
        url.setPath(path + QStringLiteral("/bugzilla/enter_bug.cgi"));
        query.addQueryItem(QStringLiteral("product"), QString::fromUtf8(kBugProduct));
        query.addQueryItem(QStringLiteral("component"), QString::fromUtf8(kBugComponent));
    } else {
        url.setPath(path + QStringLiteral("/bugzilla/buglist.cgi"));
        // Any id other than kSubmitBug gets the list. addQueryItem appends without replacing, so
        // all four statuses stay in the query under the same key.
        for (const char* status : {"UNCONFIRMED", "NEW", "ASSIGNED", "REOPENED"})
            query.addQueryItem(QStringLiteral("bug_status"), QString::fromUtf8(status));
        query.addQueryItem(QStringLiteral("product"), QString::fromUtf8(kBugProduct));
    }
    // Replaces any query that the configured address brought along.
    url.setQuery(query);
    return url;
}

void KelMainFrame::openBugPage(std::uint32_t id) {
    const QUrl url = bugPage(id);
    // An unusable setting and a browser that fails to open end in the same message.
    if (url.isValid() && QDesktopServices::openUrl(url)) return;
    m_ui.messageBox(ids::kBrowserFailed, shellText(ids::kBrowserFailed).toStdString(),
                    doc::MessageIcon::Error, doc::MessageButtons::Ok);
}

// --- menus, keys, toolbar ------------------------------------------------------------------------

QAction* KelMainFrame::makeAction(std::uint32_t id, const QString& text, QObject* parent) {
    // The id is stored as the action's data, by which fillRecentFiles finds its entries, and is
    // copied into the lambda, so the action does not depend on the caller's variables. The parent
    // owns the action.
    auto* action = new QAction(text, parent);
    action->setData(static_cast<uint>(id));
    connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
    m_actions.emplace(id, action);
    return action;
}

// The menu belongs to the frame and not to the menu bar, so it survives when updateUi clears the
// bar to show the other set.
QMenu* KelMainFrame::buildMenu(const QString& title, const std::vector<MenuItem>& items) {
    auto* menu = new QMenu(title, this);
    for (const MenuItem& entry : items) {
        if (entry.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = makeAction(entry.id, entry.text, menu);
        if (entry.id == dcmd::kLoopPlayback) action->setCheckable(true);
        // updateStates skips the recent-file ids, so the placeholder has to be disabled here.
        if (entry.id == cmd::kRecentFile1) action->setEnabled(false);
        menu->addAction(action);
    }
    // Only a menu that holds the recent-file placeholder rebuilds the list, each time it is about
    // to open.
    if (std::any_of(items.begin(), items.end(), [](const MenuItem& e) { return e.id == cmd::kRecentFile1; }))
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillRecentFiles(menu); });
    // The address is read before updateStates because the bug items' rule looks only at
    // m_bugTracker. Refreshing here also makes the states right at the moment of opening, not as
    // of the last timer tick.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        m_bugTracker = QString::fromStdString(m_profile.text("Bug tracker"));
        updateStates();
    });
    return menu;
}

void KelMainFrame::buildMenus() {
    const std::vector<MenuItem> view = {item(cmd::kViewToolbar), item(cmd::kViewStatusBar),
                                        item(cmd::kMeasuresBeats), item(cmd::kLogWindow)};
    // The set shown while no child window is open; updateUi chooses between this one and the
    // document set.
    m_menus[ids::kMainFrame] = {
        buildMenu(QStringLiteral("&File"), {item(cmd::kFileNew), item(cmd::kFileOpen), kSeparator,
                                            item(cmd::kRecentFile1), kSeparator, item(cmd::kExit)}),
        buildMenu(QStringLiteral("&View"), view),
        buildMenu(QStringLiteral("&Help"), {item(cmd::kHelpIndex), kSeparator, item(cmd::kAbout)}),
        buildMenu(QStringLiteral("&Bugs"), {item(cmd::kSubmitBug), item(cmd::kListBugs)}),
    };
    // The set for at least one open child window. Commands found in both sets get separate
    // actions, since each buildMenu call makes its own.
    m_menus[ids::kDocTemplate] = {
        buildMenu(QStringLiteral("&File"), {item(cmd::kFileNew),
                                            item(cmd::kFileOpen),
                                            item(dcmd::kImportKelFile),
                                            item(dcmd::kExportKelFile),
                                            item(cmd::kFileSave),
                                            item(cmd::kFileSaveAs),
                                            kSeparator,
                                            item(cmd::kRecentFile1),
                                            kSeparator,
                                            item(dcmd::kEstimateSize),
                                            kSeparator,
                                            item(dcmd::kFileProperties),
                                            item(dcmd::kWorkspaceSettings),
                                            item(dcmd::kConvertAudioToAdpcm),
                                            kSeparator,
                                            {cmd::kExit, QStringLiteral("E&xit\tAlt+F4")}}),
        buildMenu(QStringLiteral("&Edit"), {item(dcmd::kUndo), item(dcmd::kRedo), kSeparator,
                                            item(cmd::kEditCopy), item(cmd::kEditPaste)}),
        buildMenu(QStringLiteral("&Insert"), {item(dcmd::kInsertMidi), item(dcmd::kInsertImage),
                                              item(dcmd::kInsertWave), item(dcmd::kInsertText)}),
        buildMenu(QStringLiteral("&View"), view),
        buildMenu(QStringLiteral("Simulator"), {item(dcmd::kStart), item(dcmd::kPause), item(dcmd::kStop),
                                                item(dcmd::kPlayCuePoints), item(dcmd::kLoopPlayback)}),
        buildMenu(QStringLiteral("&Help"), {item(dcmd::kViewReadme), item(cmd::kAbout)}),
    };
}

const std::vector<QMenu*>& KelMainFrame::menus(std::uint32_t menuId) const {
    // The result is a reference, so an unknown id needs an empty vector that outlives the call.
    // find is used because operator[] would add an entry and cannot be called on a const map.
    static const std::vector<QMenu*> kNone;
    const auto it = m_menus.find(menuId);
    return it == m_menus.end() ? kNone : it->second;
}

void KelMainFrame::fillRecentFiles(QMenu* menu) {
    // The items between the two separators around "Recent File" are the list.
    const QList<QAction*> actions = menu->actions();
    // The first action in the id range marks where the list starts; the placeholder counts too,
    // since it uses kRecentFile1.
    QAction* before = nullptr;
    for (QAction* action : actions) {
        const std::uint32_t id = action->data().toUInt();
        if (id >= cmd::kRecentFile1 && id < cmd::kRecentFile1 + kRecentFileItems) {
            if (before == nullptr) before = action;
        }
    }
    if (before == nullptr) return;
    const qsizetype at = actions.indexOf(before);
    // The run ends at the first action outside the range. A separator has no data, reads as id 0
    // and so ends it. If the run reaches the end of the menu, next stays null and insertAction
    // appends.
    QAction* next = nullptr;
    std::vector<QAction*> old;
    for (qsizetype i = at; i < actions.size(); ++i) {
        const std::uint32_t id = actions[i]->data().toUInt();
        if (id < cmd::kRecentFile1 || id >= cmd::kRecentFile1 + kRecentFileItems) {
            next = actions[i];
            break;
        }
        old.push_back(actions[i]);
    }
    for (QAction* action : old) {
        // The entries must leave m_actions now: deleteLater destroys the action once control is
        // back in the event loop, and the next updateStates would otherwise use a dangling
        // pointer. They are matched by pointer because the other File menu has an action with the
        // same id.
        for (auto it = m_actions.begin(); it != m_actions.end();)
            it = it->second == action ? m_actions.erase(it) : std::next(it);
        menu->removeAction(action);
        action->deleteLater();
    }
    const std::vector<std::string> paths = m_recentFiles ? m_recentFiles() : std::vector<std::string>{};
    if (paths.empty()) {
        // An empty list still needs one item in the id range, or the next call would not find the
        // place for the list.
        QAction* placeholder = makeAction(cmd::kRecentFile1, shellText(cmd::kRecentFile1), menu);
        placeholder->setEnabled(false);
        menu->insertAction(next, placeholder);
        return;
    }
    // Each entry goes in before the same next action, so the order of the paths is kept. The third
    // path, i = 2, gets id kRecentFile1 + 2 and a text starting with "&3", so the key 3 picks it.
    // Paths beyond the sixth are not shown.
    for (std::size_t i = 0; i < paths.size() && i < kRecentFileItems; ++i) {
        QAction* entry =
            makeAction(static_cast<std::uint32_t>(cmd::kRecentFile1 + i),
                       QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(paths[i])), menu);
        menu->insertAction(next, entry);
    }
}

void KelMainFrame::buildAccelerators() {
    // The keys sit on actions of their own, not on the menu items: the same command appears in
    // both menu sets and on the toolbar, and a shortcut repeated there could become ambiguous.
    for (const Accelerator& accelerator : kAccelerators) {
        auto* action = new QAction(this);
        action->setData(static_cast<uint>(accelerator.id));
        action->setShortcut(QKeySequence(accelerator.keys));
        action->setShortcutContext(Qt::WindowShortcut);
        const std::uint32_t id = accelerator.id;
        connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
        // Adding the action to the frame is what makes its shortcut work. It is not entered in
        // m_actions, so updateStates never disables it and onCommand has to check the state.
        addAction(action);
        m_accelerators.push_back(action);
    }
}

void KelMainFrame::buildToolBar() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QString::number(kToolBarId));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->setMovable(true);
    for (const std::uint32_t id : kToolBarButtons) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        // The button has its own action beside the menu item for the same command; both get their
        // state from commandState and so stay in step.
        QAction* action = makeAction(id, plainName(id), m_toolBar);
        action->setIcon(QIcon(QPixmap::fromImage(toolButtonImage(id))));
        action->setToolTip(plainName(id));
        if (id == dcmd::kLoopPlayback) action->setCheckable(true);
        m_toolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

// --- states ----------------------------------------------------------------------------------------

void KelMainFrame::updateStates() {
    for (const auto& [id, action] : m_actions) {
        // The recent files are enabled, the placeholder of an empty list is not.
        if (id >= cmd::kRecentFile1 && id < cmd::kRecentFile1 + kRecentFileItems) continue;
        const doc::CommandState state = commandState(id);
        action->setEnabled(state.enabled);
        // An action becomes checkable the first time its state is checked and stays so, which is
        // why a later unchecked state still clears the mark.
        if (action->isCheckable() || state.checked) {
            action->setCheckable(true);
            action->setChecked(state.checked);
        }
    }
}

void KelMainFrame::updateModifiedPane() {
    // With no active frame the pane keeps what it shows.
    if (activeFrame() == nullptr) return;
    const doc::KelMixerDoc* document = activeDocument();
    // A missing document clears the pane just as an unmodified one does.
    m_modifiedPane->setText(document && document->isModified() ? shellText(ids::kStatusModified) : QString());
}

void KelMainFrame::updateUi() {
    // Chosen by whether child windows exist, not by which is active, so the document menus stay
    // while none has the focus.
    const std::uint32_t wanted = m_area->subWindowList().isEmpty() ? ids::kMainFrame : ids::kDocTemplate;
    // This runs about ten times a second; rebuilding the bar only on a change keeps it from being
    // cleared on every tick.
    if (wanted != m_shownMenu) {
        menuBar()->clear();
        for (QMenu* menu : m_menus[wanted]) menuBar()->addMenu(menu);
        m_shownMenu = wanted;
    }
    updateStates();
    updateModifiedPane();
    const doc::KelMixerDoc* document = activeDocument();
    const QString title = shellText(ids::kMainFrame);
    // With a document titled "Demo" the title is "Demo - " and then the frame's own name; without
    // one it is the name alone.
    setWindowTitle(
        document ? QString::fromStdString(document->documentTitle()) + QStringLiteral(" - ") + title : title);
}

// --- window ----------------------------------------------------------------------------------------

void KelMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window gets a show event each time it is shown again, but kFirstShow must be sent only
    // once.
    if (m_firstShowDone) return;
    m_firstShowDone = true;
    // The document picks the workspace's format version once the window is on screen.
    QMetaObject::invokeMethod(
        this, [this] { onCommand(dcmd::kFirstShow); }, Qt::QueuedConnection);
}

void KelMainFrame::closeEvent(QCloseEvent* event) {
    // Without a canClose callback the window closes unasked. A refusal returns before the timer
    // stops, so a window that stays open keeps updating.
    if (canClose && !canClose()) {
        event->ignore();
        return;
    }
    m_idle->stop();
    QMainWindow::closeEvent(event);
}

}  // namespace kel::forge::shell
