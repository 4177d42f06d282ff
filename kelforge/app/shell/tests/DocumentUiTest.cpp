// The document's boxes and prompts in Qt: the icon and buttons asked for, the answer of the
// button pressed, Qt's own file dialog, the wait cursor and the log.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>

#include "ShellTestSupport.h"
#include "kelforgeshell/KelDocumentUi.h"
#include "kelforgeshell/KelLogCtrl.h"
#include "kelforgeshell/KelLogDlg.h"

namespace kel::forge::shell::test {
namespace {

class KelDocumentUiTest : public PrivateHome {
protected:
    // Runs answer on the modal widget that the next call opens.
    static void whenModal(std::function<void(QWidget*)> answer) {
        // The answer is copied into the timer's function because whenModal returns before it runs.
        QTimer::singleShot(0, [answer] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            answer(modal);
        });
    }
};

TEST_F(KelDocumentUiTest, MessageBoxesHaveTheIconAndButtonsAskedForAndGiveTheButtonPressed) {
    // The first two members are what is asked for, the next two what Qt's box should show, and the
    // last two the button to press with the result it should give.
    struct Case {
        doc::MessageIcon icon;
        doc::MessageButtons buttons;
        QMessageBox::Icon shownIcon;
        QMessageBox::StandardButtons shownButtons;
        QMessageBox::StandardButton pressed;
        doc::MessageResult result;
    };
    const Case cases[] = {
        {doc::MessageIcon::Error, doc::MessageButtons::Ok, QMessageBox::Critical, QMessageBox::Ok,
         QMessageBox::Ok, doc::MessageResult::Ok},
        {doc::MessageIcon::Question, doc::MessageButtons::YesNo, QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::No, doc::MessageResult::No},
        {doc::MessageIcon::Warning, doc::MessageButtons::YesNoCancel, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel,
         doc::MessageResult::Cancel},
        {doc::MessageIcon::Information, doc::MessageButtons::OkCancel, QMessageBox::Information,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, doc::MessageResult::Ok},
        {doc::MessageIcon::None, doc::MessageButtons::YesNo, QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, doc::MessageResult::Yes},
    };
    KelDocumentUi ui(profile());
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString title, text;
        // Capturing by reference is fine here: the box opens and closes within this pass of the
        // loop, while the locals still exist.
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            buttons = box->standardButtons();
            title = box->windowTitle();
            text = box->text();
            // Comes last because the click closes the box; its properties are read before that and
            // compared after messageBox has returned.
            box->button(c.pressed)->click();
        });
        EXPECT_EQ(ui.messageBox(61700, "Failed to create empty document.", c.icon, c.buttons), c.result);
        EXPECT_EQ(icon, c.shownIcon);
        EXPECT_EQ(buttons, c.shownButtons);
        EXPECT_EQ(title, "Kelforge");
        EXPECT_EQ(text, "Failed to create empty document.");
    }
    // The model's questions are Yes/No boxes.
    whenModal([](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click(); });
    // Pressing Yes has to come back as true.
    EXPECT_TRUE(ui.ask(0, "Go on?"));
}

TEST_F(KelDocumentUiTest, FilePromptsAreQtsOwnDialogAndCancelGivesNothing) {
    KelDocumentUi ui(profile());
    // Just a path: the test never creates the file, and a save dialog accepts a name that does not
    // exist yet.
    const std::filesystem::path chosen = home() / "song.kfp";
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The test reaches into the dialog as a Qt widget, which a native dialog would not allow.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->windowTitle(), "Save As");
        dialog->selectFile(QString::fromStdString(chosen.string()));
        // QFileDialog's accept is protected, so it is invoked by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(ui.promptSaveName(doc::SavePrompt::SaveAs, "KelMix.kfp"), chosen.string());
    whenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // Cancelling must give no value at all, which the comparison with nullopt tells apart from
        // an empty name.
        dialog->reject();
    });
    EXPECT_EQ(ui.promptOpenName(57601, "KelMix Files (*.kfp *.jiv)"), std::nullopt);
}

TEST_F(KelDocumentUiTest, WaitCursorLogAndRecentFiles) {
    KelDocumentUi ui(profile());
    {
        // The inner block ends the object's life: the override cursor has to be there while it
        // exists and be gone right after.
        doc::WaitCursor wait(ui);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Created before the first entry is logged, so that there is a window to receive it.
    KelLogDlg dialog;
    ui.log(0, "a maker's warning");
    // Retries while events are processed, since the text may arrive after log has returned. The
    // expected line feed is added to the entry, not part of it.
    QTRY_COMPARE(dialog.logWindow()->toPlainText(), QString("a maker's warning\n"));
    ui.clearLog();
    EXPECT_EQ(dialog.logWindow()->toPlainText(), "");
    ui.addToRecentFiles("/work/one.jiv");
    // A second object reads the list back through the profile, which shows that the entry is not
    // held just by the object that added it.
    EXPECT_EQ(KelDocumentUi(profile()).recentFiles(), std::vector<std::string>{"/work/one.jiv"});
}

}  // namespace
}  // namespace kel::forge::shell::test
