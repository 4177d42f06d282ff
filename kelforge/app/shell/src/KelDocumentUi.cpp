/*
 * Answers the document's requests to the user with modal Qt dialogs: message boxes, file names,
 * text and the size estimate. Each prompt is built on the stack under m_parent and blocks until
 * closed, and a cancelled name or text prompt comes back as nullopt. The helpers at the top
 * translate between the document's message enums and Qt's. Log text goes on to the shared
 * KelLogCtrl, and the recent files live in the settings profile, read afresh on each call.
 */
#include "kelforgeshell/KelDocumentUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>

#include "kelforgedialogs/KelEstSizeDlg.h"
#include "kelforgedialogs/SmallDialogs.h"
#include "kelforgedoc/AppText.h"
#include "kelforgedoc/CommandIds.h"
#include "kelforgeshell/KelLogCtrl.h"
#include "kelforgeshell/ShellIds.h"
#include "kelforgeshell/ShellText.h"

namespace kel::forge::shell {

namespace {

// None leaves the switch and shares the final return, so a value outside the enum also gives a box
// without an icon.
QMessageBox::Icon boxIcon(doc::MessageIcon icon) {
    switch (icon) {
        case doc::MessageIcon::Error:
            return QMessageBox::Critical;
        case doc::MessageIcon::Warning:
            return QMessageBox::Warning;
        case doc::MessageIcon::Information:
            return QMessageBox::Information;
        case doc::MessageIcon::Question:
            return QMessageBox::Question;
        case doc::MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons boxButtons(doc::MessageButtons buttons) {
    switch (buttons) {
        case doc::MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case doc::MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case doc::MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case doc::MessageButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

// Ok shares the default branch, so a code other than Yes, No or Cancel counts as Ok.
doc::MessageResult resultOf(int button) {
    switch (button) {
        case QMessageBox::Yes:
            return doc::MessageResult::Yes;
        case QMessageBox::No:
            return doc::MessageResult::No;
        case QMessageBox::Cancel:
            return doc::MessageResult::Cancel;
        default:
            return doc::MessageResult::Ok;
    }
}

const QString kWorkspaceFilter = QStringLiteral("KelMix Files (*.kfp)");

}  // namespace

KelDocumentUi::KelDocumentUi(doc::SettingsProfile profile) : m_profile(std::move(profile)) {}

// The leading id is not used; text and buttons alone decide the box. Closing a YesNoCancel box
// with Escape gives Cancel, a YesNo box gives No, and a box with only OK gives Ok.
doc::MessageResult KelDocumentUi::messageBox(std::uint32_t, const std::string& text, doc::MessageIcon icon,
                                             doc::MessageButtons buttons) {
    QMessageBox box(boxIcon(icon), shellText(ids::kMainFrame), QString::fromStdString(text),
                    boxButtons(buttons), m_parent);
    // A box that is closed without a button answers as its escape button would.
    return resultOf(box.exec());
}

std::optional<std::string> KelDocumentUi::promptSaveName(doc::SavePrompt prompt,
                                                         const std::string& proposal) {
    QString title = QStringLiteral("Save As");
    QString filter = kWorkspaceFilter;
    // Save As and Save Copy As differ only in the title; ExportKel replaces both title and filter.
    if (prompt == doc::SavePrompt::SaveCopy) title = QStringLiteral("Save Copy As");
    if (prompt == doc::SavePrompt::ExportKel) {
        title = QString::fromStdString(doc::promptTitle(doc::cmd::kExportKelFile));
        filter = QStringLiteral("Kel files (*.jiv);;All Files (*)");
    }
    QFileDialog dialog(m_parent, title, QString::fromStdString(proposal), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Only an export gets a suffix: typing "song" yields "song.jiv", while a workspace name comes
    // back as typed, without ".kfp" added here.
    if (prompt == doc::SavePrompt::ExportKel) dialog.setDefaultSuffix(QStringLiteral("jiv"));
    // front() below needs a non-empty list, so an accepted dialog without a file counts as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> KelDocumentUi::promptText() {
    dialogs::KelInsertTextDlg dialog(m_parent);
    // Only a cancelled dialog gives nullopt; accepted text is passed on as it is, even when empty.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.text().toStdString();
}

// The dialog works on the caller's layout, and its result is dropped, so the caller cannot tell
// how it was closed.
void KelDocumentUi::estimateSize(KelLayout& layout) {
    dialogs::KelEstSizeDlg dialog(layout, m_parent);
    dialog.exec();
}

std::optional<std::string> KelDocumentUi::promptOpenName(std::uint32_t titleId, const std::string& filter) {
    QFileDialog dialog(m_parent, QString::fromStdString(doc::promptTitle(titleId)), QString(),
                       QString::fromStdString(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile keeps the dialog from accepting a name that does not exist, unlike AnyFile in
    // promptSaveName.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

// Qt keeps override cursors on a stack, so each call with true needs its own call with false;
// after two calls with true, one with false still leaves the wait cursor.
void KelDocumentUi::setWaitCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The log queues the text, so lines added before a log window exists appear once one is created.
void KelDocumentUi::appendLog(std::uint32_t, const std::string& text) {
    KelLogCtrl::instance().addMessage(text);
}

void KelDocumentUi::clearLog() {
    KelLogCtrl::instance().clear();
}

// Moves the path to the front. With a, b, c stored, adding c gives c, a, b. The old entry goes
// first, so adding a known path again pushes no other path off the end. Paths are compared as
// exact strings, so two spellings of one file take two places.
void KelDocumentUi::addToRecentFiles(const std::string& path) {
    std::vector<std::string> paths = recentFiles();
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > kRecentFiles) paths.resize(kRecentFiles);
    m_profile.storeRecentFiles(paths);
}

std::vector<std::string> KelDocumentUi::recentFiles() const {
    return m_profile.loadRecentFiles(kRecentFiles);
}

}  // namespace kel::forge::shell
