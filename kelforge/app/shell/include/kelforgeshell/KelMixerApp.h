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
class KelPeerWindow;

// What `kelforge --help` prints.
inline constexpr const char* kUsageText =
    "usage: kelforge [FILE]\n"
    "The authoring application of Kel content. FILE is a workspace (.kfp) to open or a Kel file\n"
    "(.jiv) to import; without FILE kelforge starts a new workspace.\n"
    "  --help  print this text and exit";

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
    KelPeerWindow* peerWindow() const { return m_peerWindow.get(); }
    KelDocTemplate* docTemplate() const { return m_template.get(); }
    KelLogDlg* logDialog() const { return m_logDialog.get(); }
    doc::DocumentUi& ui() const { return *m_ui; }
    ShowMode showMode() const { return m_showMode; }

    // Registers the workspace type with the desktop in the user's data folder; failures are
    // silent.
    void registerDesktopTypes();
    // Opens path (made absolute; a path in double quotes is taken from them) in the one
    // document; a path that is open already only brings the main frame forward. False when
    // the file does not open.
    bool openDocumentFile(const std::string& path);
    // Opens the first README of readmePlaces() that can be read with the desktop's viewer;
    // when none can, warning 60012.
    void viewReadme();
    // The same over other places.
    void viewReadme(const std::vector<std::string>& places);
    // "README" in the current folder, in the program's folder, and "Documentation/README"
    // below the program's folder.
    static std::vector<std::string> readmePlaces();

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
    // The simulator reports here; it outlives the document, which tells the simulator to close.
    std::unique_ptr<KelPeerWindow> m_peerWindow;
    std::unique_ptr<KelDocTemplate> m_template;
    std::unique_ptr<KelLogDlg> m_logDialog;
    ShowMode m_showMode = ShowMode::Maximized;
};

// The text below the splash movie: the product with its version, then a notice line.
QString splashText();

}  // namespace kel::forge::shell
