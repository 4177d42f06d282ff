// The small dialogs on OK: what each takes and refuses, with which message, and where the
// focus goes after a refusal.

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelforgedialogs/DataExchange.h"
#include "kelforgedialogs/SmallDialogs.h"

namespace kel::forge::dialogs::test {
namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kelforgedialogs-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Refused {
    std::uint32_t id;
    std::string text;
};

TEST(SmallDialogsTest, NumberDialogsTakeTheirRangeAndRefuseTheRest) {
    std::vector<Refused> refused;
    refusal() = [&](QWidget*, std::uint32_t id, const QString& text) {
        refused.push_back({id, text.toStdString()});
    };
    struct Case {
        const char* dialog;
        const char* typed;
        bool taken;
        std::uint32_t id;
        std::string message;
    };
    const std::string loopRange = "Please enter an integer between 2 and 15.";
    const std::string wipeRange = "Please enter an integer between 1 and 99.";
    const std::vector<Case> cases = {
        {"loop", "1", false, kIntegerRange, loopRange},
        {"loop", "16", false, kIntegerRange, loopRange},
        {"loop", "2", true, 0, ""},
        {"loop", "15", true, 0, ""},
        {"loop", " 7 ", true, 0, ""},
        {"loop", "x", false, kNotAnInteger, "Please enter an integer."},
        {"loop", "", false, kNotAnInteger, "Please enter an integer."},
        {"loop", "2.5", false, kNotAnInteger, "Please enter an integer."},
        {"wipe", "0", false, kIntegerRange, wipeRange},
        {"wipe", "100", false, kIntegerRange, wipeRange},
        {"wipe", "1", true, 0, ""},
        {"wipe", "99", true, 0, ""},
        {"wipe", "x", false, kNotAnInteger, "Please enter an integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.typed);
        refused.clear();
        std::unique_ptr<NumberDialog> dialog;
        if (std::string(c.dialog) == "loop")
            dialog = std::make_unique<KelSelectLoopDlg>();
        else
            dialog = std::make_unique<KelSelectWipeDlg>();
        EXPECT_EQ(dialog->value(), 2);
        EXPECT_EQ(dialog->edit()->text(), "2");
        dialog->show();
        dialog->edit()->setText(QString::fromUtf8(c.typed));
        auto* elsewhere = new QLineEdit(dialog.get());
        elsewhere->setFocus();
        dialog->accept();
        EXPECT_EQ(dialog->result() == QDialog::Accepted, c.taken);
        if (c.taken) {
            EXPECT_TRUE(refused.empty());
            EXPECT_EQ(dialog->value(), QString::fromUtf8(c.typed).trimmed().toInt());
        } else {
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].id, c.id);
            EXPECT_EQ(refused[0].text, c.message);
            EXPECT_TRUE(dialog->isVisible());
            // The field has the focus back.
            EXPECT_EQ(dialog->focusWidget(), dialog->edit());
        }
    }
}

TEST(SmallDialogsTest, InsertTextTakesAnyTextTheEmptyOneToo) {
    KelInsertTextDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Insert Text");
    EXPECT_TRUE(dialog.text().isEmpty());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.text().isEmpty());
}

}  // namespace
}  // namespace kel::forge::dialogs::test
