#pragma once
// The application's main window: an MDI area for the document's three frames, menu 128
// while no frame exists and menu 129 while one does, accelerator table 128, toolbar 128 and
// a status bar with the message pane and "MOD". Every menu item, button and key is a command
// by id: the active view takes it first, then the document, then the handlers of the frame
// and of the application. States are asked when a menu opens, after each command and while
// the application is idle.

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "kelforgedoc/Document.h"
#include "kelforgedoc/DocumentUi.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/SettingsProfile.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class QToolBar;

namespace kel::forge::shell {

class KelChildFrame;

class KelMainFrame : public QMainWindow {
public:
    using Handler = std::function<void()>;
    using StateRule = std::function<doc::CommandState()>;
    // One item of a menu: its command (0 for a separator) and its text.
    struct MenuItem {
        std::uint32_t id;
        QString text;
    };

    // documentOf: the application's one document, or null.
    // ui: where the frame's messages go.
    KelMainFrame(doc::DocumentUi& ui, doc::SettingsProfile profile,
                 std::function<doc::KelMixerDoc*()> documentOf, QWidget* parent = nullptr);
    ~KelMainFrame() override;

    QMdiArea* mdiArea() const { return m_area; }
    QToolBar* toolBar() const { return m_toolBar; }
    QLabel* modifiedPane() const { return m_modifiedPane; }

    // A command of the application or of the frame; without a state rule it is enabled.
    void setCommandHandler(std::uint32_t id, Handler handler, StateRule state = {});
    // Runs the command through view, document and handlers, then updates every state. False
    // when nobody took it or it is disabled.
    bool onCommand(std::uint32_t id);
    doc::CommandState commandState(std::uint32_t id) const;

    // The active child frame and its view and document, or null.
    KelChildFrame* activeFrame() const;
    doc::View* activeView() const;
    doc::KelMixerDoc* activeDocument() const;

    // Menu 128 or 129 by the frames present, the commands' states, "MOD" and the title.
    void updateUi();
    // The recently used files the File menus list, most recent first.
    void setRecentFiles(std::function<std::vector<std::string>()> recentFiles) {
        m_recentFiles = std::move(recentFiles);
    }
    // The built menus: 128 without a document, 129 with one.
    const std::vector<QMenu*>& menus(std::uint32_t menuId) const;
    // The accelerator table's actions: each carries its command id in data().
    const std::vector<QAction*>& accelerators() const { return m_accelerators; }
    // The address of a bug tracker page; empty while no tracker is set or its address is
    // not an http or https one.
    QUrl bugPage(std::uint32_t id) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    // Asked when the window is about to close; false keeps it open.
    std::function<bool()> canClose;

private:
    QMenu* buildMenu(const QString& title, const std::vector<MenuItem>& items);
    QAction* makeAction(std::uint32_t id, const QString& text, QObject* parent);
    void buildMenus();
    void buildAccelerators();
    void buildToolBar();
    void fillRecentFiles(QMenu* menu);
    void updateStates();
    void updateModifiedPane();
    void registerFrameCommands();
    void openBugPage(std::uint32_t id);

    doc::DocumentUi& m_ui;
    doc::SettingsProfile m_profile;
    mutable QString m_bugTracker;  // the setting "Bug tracker" as last read
    std::function<doc::KelMixerDoc*()> m_documentOf;
    std::function<std::vector<std::string>()> m_recentFiles;
    QMdiArea* m_area;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_modifiedPane = nullptr;
    QTimer* m_idle = nullptr;
    std::map<std::uint32_t, std::vector<QMenu*>> m_menus;
    std::uint32_t m_shownMenu = 0;
    std::multimap<std::uint32_t, QAction*> m_actions;  // menu items and buttons by command
    std::vector<QAction*> m_accelerators;
    std::map<std::uint32_t, std::pair<Handler, StateRule>> m_handlers;
    bool m_firstShowDone = false;
};

}  // namespace kel::forge::shell
