// The small dialogs on OK: what each takes and refuses, with which message, and where the
// focus goes after a refusal.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMaker.h"
#include "kelforgedialogs/DataExchange.h"
#include "kelforgedialogs/KelEstSizeDlg.h"
#include "kelforgedialogs/SmallDialogs.h"

namespace kel::forge::dialogs::test::small_dialogs_test {
namespace {

// Runs the dialogs inside the test process by filling their fields and calling accept() directly.
// Widgets need a QApplication, so this environment, registered before the tests start, creates one
// ahead of the first test and destroys it after the last. The number dialogs report a refusal
// through a replaceable handler, which the test swaps for one that records the message. The size
// estimate is compared with what the layout itself generates, once empty and once with a placed
// text.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps references to argc and argv, so both must live as long as the
        // application; locals would be gone when SetUp() returns.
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
    // Records each refusal in place of the normal report, so a case can check the id and text
    // after accept() returns.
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
    // Both ends of a range are allowed: the loop cases take 2 and 15 and refuse 1 and 16, the wipe
    // cases take 1 and 99 and refuse 0 and 100.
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
        // Shown first, so that isVisible() after a refusal proves the dialog stayed open.
        dialog->show();
        dialog->edit()->setText(QString::fromUtf8(c.typed));
        // Moves the focus away from the number field; without this the focus check after a refusal
        // would pass even if accept() never set it. The dialog is the parent and deletes the
        // field.
        auto* elsewhere = new QLineEdit(dialog.get());
        elsewhere->setFocus();
        dialog->accept();
        EXPECT_EQ(dialog->result() == QDialog::Accepted, c.taken);
        if (c.taken) {
            EXPECT_TRUE(refused.empty());
            // Blanks around the number are ignored, so " 7 " gives 7.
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

// A maker whose export fails, as a broken resource's would.
class FailingMaker : public KelResourceMaker {
public:
    void insertResource(KelResourcePool&, const KelPlacementRecord&, KelWorkspaceSettings&,
                        std::vector<std::uint32_t>&) override {}
    void makeResources(KelResourcePool&, const KelEventsByTrack&, std::uint32_t, KelWorkspaceSettings&,
                       const kel::model::KelChunkList&) override {}
    bool accepts(const KelPlacementRecord&, const KelWorkspaceSettings&) override { return false; }
    void makeEvents(const std::vector<const KelResourceInfo*>&, const KelWorkspaceSettings&,
                    kel::model::KelFile&) override {
        // Has to pass through the generator and the dialog's constructor to reach the test, which
        // expects this exception type.
        throw std::runtime_error("the maker failed");
    }
};

// A layout that is empty or holds one text. The text first goes into the pool, which yields its
// id, and is then placed by that id.
struct EstimateLayout {
    explicit EstimateLayout(bool withText) {
        if (!withText) return;
        KelPlacementRecord text;
        text.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
        text.type = static_cast<int>(KelLayoutType::Text);
        text.data = {'h', 'i'};
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout.insertResources(text, ids, out);
        EXPECT_EQ(ids.size(), 1u);
        KelPlacementRecord at;
        // The flags tell which fields of the record are filled in; here the id, start and length.
        at.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        at.id = ids.front();
        at.start = 2000;
        // Taken from the pool entry, so the placement is as long as the resource itself.
        at.length = layout.findPoolEntry(at.id).length;
        KelLayoutOutputs placed;
        EXPECT_TRUE(layout.placeResource({at}, placed, KeepGroup::No, 0));
    }
    std::size_t generatedSize() {
        Bytes bytes;
        layout.generateKelFile(bytes);
        return bytes.size();
    }

    // The settings and the registry come before layout because its initialiser uses both.
    KelWorkspaceSettings settings;
    KelMakerRegistry registry{registerResourceMakers};
    KelLayout layout{settings, kWorkspaceVersion, registry};
};

// The dialog opens with the size the generator gives, an empty workspace's header too; a
// generation that fails reaches the caller and no dialog is made.
TEST(SmallDialogsTest, SizeEstimateShowsTheGeneratedFileSize) {
    for (const bool withText : {false, true}) {
        SCOPED_TRACE(withText);
        EstimateLayout f(withText);
        const std::size_t size = f.generatedSize();
        EXPECT_GT(size, 0u);
        KelEstSizeDlg dialog(f.layout);
        EXPECT_EQ(dialog.bytes(), size);
        EXPECT_EQ(dialog.windowTitle(), "File size calculated");
        EXPECT_EQ(dialog.sizeText()->text(), QStringLiteral("File size: %1 bytes.").arg(size));
        EXPECT_FALSE(dialog.okButton()->isHidden());
        // A second estimate must give the same size, which shows that the first left the layout's
        // output unchanged.
        KelEstSizeDlg again(f.layout);
        EXPECT_EQ(again.bytes(), size);
    }
    // Needs the text: the failing maker is registered for the Text type, so an empty layout would
    // give it nothing to export.
    EstimateLayout failing(true);
    failing.registry.addMaker(std::make_unique<FailingMaker>(), {}, {static_cast<int>(KelLayoutType::Text)},
                              99);
    EXPECT_THROW(KelEstSizeDlg dialog(failing.layout), std::runtime_error);
}

}  // namespace
}  // namespace kel::forge::dialogs::test::small_dialogs_test
