#pragma once
// The authoring application: start-up in its fixed order (profile, document template, main
// frame, desktop registration, command line, splash, show, log window) and the commands of
// the application object (New, Open, About).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelforge/KelFileProperties.h"
#include "kelforge/KelWorkspaceSettings.h"
#include "kelforgedoc/DocumentUi.h"
#include "kelforgedoc/SettingsProfile.h"
#include "kelforgeshell/KelDocTemplate.h"

namespace kel::forge::shell {

class KelDocumentUi;
class KelLogDlg;
class KelMainFrame;

class KelMixerApp {
public:
    struct Options {
        // The settings profile's file.
        std::string profilePath = doc::SettingsProfile::defaultPath();
        // Where the document's boxes and prompts go; null for the application's own.
        doc::DocumentUi* ui = nullptr;
        // The splash movie, its text's time on screen.
        int splashResource = 187;
        int splashDisplayMs = 2000;
        // The format-version choice of a new workspace; null for the version dialog.
        std::function<void(KelWorkspaceSettings&, KelFileProperties&)> versionDialog;
        // The frames' views; null for empty views.
        KelDocTemplate::ViewFactory makeView;
        // Called on every new document with the main frame, e.g. to give it the dialog commands.
        std::function<void(doc::KelMixerDoc&, QWidget* mainFrame)> prepareDocument;
    };

    enum class ShowMode { Hidden, Maximized };

    explicit KelMixerApp(Options options);
    KelMixerApp();
    ~KelMixerApp();
    KelMixerApp(const KelMixerApp&) = delete;
    KelMixerApp& operator=(const KelMixerApp&) = delete;

    // Start-up with the program's arguments (without its name): none makes a new workspace,
    // one opens that file. False when the program should end at once.
    bool initInstance(const std::vector<std::string>& arguments);

    KelMainFrame* mainFrame() const { return m_mainFrame.get(); }
    KelDocTemplate* docTemplate() const { return m_template.get(); }
    KelLogDlg* logDialog() const { return m_logDialog.get(); }
    doc::DocumentUi& ui() const { return *m_ui; }
    ShowMode showMode() const { return m_showMode; }

    // Registers the workspace type with the desktop. Not built yet: does nothing.
    void registerDesktopTypes();
    // Opens path in the one document. Not built yet: does nothing, and start-up goes on as
    // after an open that succeeded.
    bool openDocumentFile(const std::string& path);
    // Shows the README. Not built yet: does nothing.
    void viewReadme();

    // The new-file command.
    void onFileNew();
    void onFileOpen();
    void onAppAbout();
    // The log window, shown and raised.
    void showLog();

private:
    void registerCommands();

    Options m_options;
    doc::SettingsProfile m_profile;
    std::unique_ptr<KelDocumentUi> m_ownUi;
    doc::DocumentUi* m_ui;
    std::unique_ptr<KelMainFrame> m_mainFrame;
    std::unique_ptr<KelDocTemplate> m_template;
    std::unique_ptr<KelLogDlg> m_logDialog;
    ShowMode m_showMode = ShowMode::Maximized;
};

// The text below the splash movie: the product with its version, then a notice line.
QString splashText();

}  // namespace kel::forge::shell
