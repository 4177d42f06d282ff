/*
 * Brings the application up and connects its main frame, peer window, document template, commands
 * and log dialog. initInstance builds them in order of dependence, opens a new document or the
 * file named as argument, and decides whether the main frame or the splash shows first. From then
 * on control arrives through handlers registered on the frame, which lead to the template, the log
 * dialog or the README viewer. The handlers capture this and read the members when they run, so
 * those members have to outlive the frame's use of them.
 */
#include "kelforgeshell/KelMixerApp.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiArea>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>
#include <system_error>
#include "about/CStampwellAboutDlg.h"

#include "base/DesktopRegistration.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgeshell/CSplashScreen.h"
#include "kelforgeshell/CVersionSelectDlg.h"
#include "kelforgeshell/KelDesktopRegistration.h"
#include "kelforgeshell/KelDocumentUi.h"
#include "kelforgeshell/KelLogDlg.h"
#include "kelforgeshell/KelMainFrame.h"
#include "kelforgeshell/KelPeerWindow.h"
#include "kelforgeshell/ShellIcons.h"
#include "kelforgeshell/ShellIds.h"
#include "kelforgeshell/ShellText.h"

namespace kel::forge::shell {

namespace {

constexpr const char* kNotice = "Copyright \u00A9 the Kel suite's authors";

}  // namespace

// Both placeholders are filled by one arg call, so a percent sign inside the version text is not
// taken for a placeholder. The end-to-end test measures this same text to learn the splash's text
// height.
QString splashText() {
    return QStringLiteral("Kelforge %1\n%2")
        .arg(QStringLiteral(KEL_VERSION_TEXT), QString::fromUtf8(kNotice));
}

KelMixerApp::KelMixerApp() : KelMixerApp(Options()) {}

// The later initialisers read m_options, not the moved-from parameter, so the class has to declare
// m_options before m_profile and m_ui.
KelMixerApp::KelMixerApp(Options options)
    : m_options(std::move(options)), m_profile(m_options.profilePath), m_ui(m_options.ui) {
    // m_ui never owns what it points to. A null option makes the application create its own
    // interface, and a set m_ownUi later tells that the parent window and the recent files are
    // available.
    if (m_ui == nullptr) {
        m_ownUi = std::make_unique<KelDocumentUi>(m_profile);
        m_ui = m_ownUi.get();
    }
}

KelMixerApp::~KelMixerApp() {
    // The frames and the document go before the window that holds them.
    m_logDialog.reset();
    // The order matters: documents hold a plain pointer to the peer window's bus, given by attach,
    // and the peer window holds a reference to the frame. So the template goes first, then the
    // peer window, then the frame.
    m_template.reset();
    m_peerWindow.reset();
    m_mainFrame.reset();
}

bool KelMixerApp::initInstance(const std::vector<std::string>& arguments) {
    // Refused before anything is built; main prints its usage line for this case.
    if (arguments.size() > 1) return false;

    // The main frame, sized as it will be shown, so that the frames are placed for it.
    m_mainFrame = std::make_unique<KelMainFrame>(
        *m_ui, m_profile, [this] { return m_template ? m_template->document() : nullptr; });
    // A caller's own interface gets neither a parent window nor a recent files source from here.
    if (m_ownUi) {
        m_ownUi->setParentWindow(m_mainFrame.get());
        m_mainFrame->setRecentFiles([this] { return m_ownUi->recentFiles(); });
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_mainFrame->setGeometry(screen->availableGeometry());
    // A layout is normally computed when the widget is shown; activating it now gives the child
    // widgets their sizes while the frame is still hidden.
    m_mainFrame->layout()->activate();
    m_peerWindow = std::make_unique<KelPeerWindow>(*m_mainFrame);

    // The factory gives each new document its peer, its README command and its version dialog. It
    // dereferences m_peerWindow, which is why that is created first.
    m_template = std::make_unique<KelDocTemplate>(*m_mainFrame->mdiArea(), *m_ui, [this] {
        auto document = std::make_unique<doc::KelMixerDoc>(*m_ui, m_profile);
        m_peerWindow->attach(*document);
        document->setCommandHandler(doc::cmd::kViewReadme, [this] { viewReadme(); });
        if (m_options.versionDialog) {
            document->setFormatVersionDialog(m_options.versionDialog);
        } else {
            document->setFormatVersionDialog(
                [this](KelWorkspaceSettings& settings, KelFileProperties& properties) {
                    CVersionSelectDlg dialog(settings, properties, m_profile, m_mainFrame.get());
                    dialog.exec();
                });
        }
        // Runs last, so the hook receives a document whose peer and handlers are already in place.
        if (m_options.prepareDocument) m_options.prepareDocument(*document, m_mainFrame.get());
        return document;
    });
    // Has to be set before the first document is opened further down.
    if (m_options.makeView) m_template->setViewFactory(m_options.makeView);
    registerCommands();
    // With no document the frame may close at once; otherwise the answer is that of saveModified.
    m_mainFrame->canClose = [this] {
        doc::KelMixerDoc* document = m_template->document();
        return document == nullptr || m_template->saveModified(*document);
    };

    // Done on each start that gets this far, even if the file named as argument then fails to
    // open.
    registerDesktopTypes();

    const bool newFile = arguments.empty();
    if (newFile) {
        m_template->openNewDocument();
    } else if (!openDocumentFile(arguments.front())) {
        return false;
    }
    m_mainFrame->updateUi();

    m_showMode = ShowMode::Maximized;
    if (newFile) {
        auto* splash = new CSplashScreen(m_options.splashResource, splashText(), m_options.splashDisplayMs,
                                         m_mainFrame.get());
        // A splash that shows itself leaves the main frame hidden here; if show returns false, the
        // frame is maximized at once. A start with a file has no splash.
        if (splash->show()) m_showMode = ShowMode::Hidden;
    }
    if (m_showMode == ShowMode::Maximized) m_mainFrame->showMaximized();

    // Until this point m_logDialog is null and showLog does nothing.
    m_logDialog = std::make_unique<KelLogDlg>(m_mainFrame.get());
    return true;
}

void KelMixerApp::registerCommands() {
    KelMainFrame& frame = *m_mainFrame;
    frame.setCommandHandler(cmd::kFileNew, [this] { onFileNew(); });
    frame.setCommandHandler(cmd::kFileOpen, [this] { onFileOpen(); });
    frame.setCommandHandler(cmd::kAbout, [this] { onAppAbout(); });
    frame.setCommandHandler(cmd::kLogWindow, [this] { showLog(); });
    // The recent files, most recent first, as the File menu lists them.
    for (std::uint32_t i = 0; i < KelDocumentUi::kRecentFiles; ++i) {
        // The index is captured by value and the list is read anew on each use, so the entry
        // follows the current order. With two recent files, i = 2 fails the test and nothing
        // opens.
        frame.setCommandHandler(cmd::kRecentFile1 + i, [this, i] {
            if (!m_ownUi) return;
            const std::vector<std::string> paths = m_ownUi->recentFiles();
            if (i < paths.size()) openDocumentFile(paths[i]);
        });
    }
    frame.setCommandHandler(cmd::kHelpIndex, [this] { viewReadme(); });
    frame.setCommandHandler(cmd::kHelpFinder, [this] { viewReadme(); });
    frame.setCommandHandler(cmd::kHelp, [this] { viewReadme(); });
    // Shared by Save and Save As, whose handlers take an open document for granted; the first
    // member is true only while there is one.
    const auto withDocument = [this] {
        return doc::CommandState{m_template && m_template->document(), false};
    };
    frame.setCommandHandler(
        cmd::kFileSave,
        [this] {
            doc::KelMixerDoc* document = m_template->document();
            document->doSave(document->pathName());
        },
        withDocument);
    frame.setCommandHandler(
        cmd::kFileSaveAs, [this] { m_template->document()->doSave({}); }, withDocument);
}

void KelMixerApp::registerDesktopTypes() {
    // A failed read gives an empty path instead of an exception, and the result of the
    // registration is not looked at, so neither stops the start.
    std::error_code ignored;
    registerWorkspaceType(std::filesystem::read_symlink("/proc/self/exe", ignored),
                          kel::base::userDataFolder());
}

// Returns true if the document is open afterwards, whether newly loaded or found open. The
// argument, the recent files and the Open prompt all come through here.
bool KelMixerApp::openDocumentFile(const std::string& path) {
    // A path as a desktop or a shell may hand it over: in double quotes, whole.
    std::string name = path;
    if (!name.empty() && name.front() == '"') {
        name.erase(0, 1);
        // Cuts from the last quote to the end: "/work/a b.kfp" in quotes becomes /work/a b.kfp.
        // Without a closing quote the rest is kept whole.
        if (const std::size_t quote = name.rfind('"'); quote != std::string::npos) name.erase(quote);
    }
    if (name.empty()) return false;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(name, error);
    // Turns /work/x/../a.kfp into /work/a.kfp as text, without resolving links, so that the match
    // below and the opening use one spelling. On an error the name stays as given.
    if (!error) name = full.lexically_normal().string();
    if (m_template->matchConfidence(name) == 5) {
        // Open already: it is only brought forward.
        m_mainFrame->raise();
        m_mainFrame->activateWindow();
        return true;
    }
    const bool opened = m_template->openDocumentFile(name) != nullptr;
    m_mainFrame->updateUi();
    return opened;
}

// The order is the order of search: the current folder, then the program's folder, then
// Documentation below it.
std::vector<std::string> KelMixerApp::readmePlaces() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {QDir::current().absoluteFilePath(QStringLiteral("README")).toStdString(),
            QDir(programFolder).absoluteFilePath(QStringLiteral("README")).toStdString(),
            QDir(programFolder).absoluteFilePath(QStringLiteral("Documentation/README")).toStdString()};
}

void KelMixerApp::viewReadme() {
    viewReadme(readmePlaces());
}

void KelMixerApp::viewReadme(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        QFile file(QString::fromStdString(place));
        // Opened just to learn whether it can be read; an unreadable place passes the turn to the
        // next.
        if (!file.open(QIODevice::ReadOnly)) continue;
        file.close();
        // The desktop's viewer, handed the path as one argument. A platform without desktop
        // services (offscreen, minimal) asks xdg-open itself, as the desktop's would.
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(place));
        if (QDesktopServices::openUrl(url)) return;
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!opener.isEmpty() && QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)})) return;
        // The first readable README decides: if no viewer starts for it, later places are not
        // tried and the warning follows, as it does when none was readable.
        break;
    }
    m_ui->messageBox(ids::kReadmeFailed, shellText(ids::kReadmeFailed).toStdString(),
                     doc::MessageIcon::Warning, doc::MessageButtons::Ok);
}

void KelMixerApp::onFileNew() {
    m_template->openNewDocument();
    m_mainFrame->updateUi();
}

void KelMixerApp::onFileOpen() {
    const auto path = m_ui->promptOpenName(cmd::kFileOpen, "KelMix Files (*.kfp *.jiv);;All Files (*)");
    // No path means the prompt was cancelled, and nothing changes.
    if (path) openDocumentFile(*path);
}

void KelMixerApp::onAppAbout() {
    const about::ModuleVersion version{QStringLiteral("Kelforge"), QStringLiteral(KEL_VERSION_TEXT),
                                       KEL_VERSION_MAJOR, KEL_VERSION_MINOR, KEL_VERSION_PATCH};
    about::CStampwellAboutDlg dialog(QStringLiteral("Kelforge"), QStringLiteral("Kelforge"),
                                     QStringLiteral("Kelforge for Linux"), QString::fromUtf8(kNotice),
                                     applicationIcon(), version, m_mainFrame.get());
    dialog.exec();
}

void KelMixerApp::showLog() {
    if (!m_logDialog) return;
    // The dialog is not modal, so it may already be open behind other windows; raising and
    // activating bring it forward then.
    m_logDialog->show();
    m_logDialog->raise();
    m_logDialog->activateWindow();
}

}  // namespace kel::forge::shell
