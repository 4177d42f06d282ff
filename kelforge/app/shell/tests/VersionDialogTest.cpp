// The format-version dialog: what OK, the close box, Escape and "Do not show again" store.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "ShellTestSupport.h"
#include "kelforgeshell/CVersionSelectDlg.h"
#include "kelforgeshell/FormatVersions.h"

namespace kel::forge::shell::test {
namespace {

// Clicks through CVersionSelectDlg and compares the settings and properties handed to it with the
// record stored in the profile. The controls are found by object names that are numbers, and the
// dialog is shown without a modal loop, so a test can act on it directly. Each call of profile()
// makes a new object, but within a test they work on the same private configuration folder, so
// what the dialog stores can be read back.
class VersionDialogTest : public PrivateHome {
protected:
    // Loads into fresh settings, so a value the dialog changed only in memory does not pass for a
    // stored one.
    KelWorkspaceSettings stored() const {
        KelWorkspaceSettings settings;
        profile().load(settings);
        return settings;
    }

    KelWorkspaceSettings settings;  // version 3.0 at 8000 Hz
    KelFileProperties properties;   // "0300"
};

TEST_F(VersionDialogTest, OkAndTheCloseBoxApplyTheChosenVersionAndStoreEverything) {
    struct Case {
        int radio;
        bool closeBox;
        const char* identifier;
        int major, minor, rate, block;
    };
    // The identifier has two digits each for major and minor: 4.1 gives "0401" and 5.30 gives
    // "0530". The block size does not grow in step with the rate: 16000 still has 256, 32000 has
    // 512.
    const Case cases[] = {
        {4004, false, "0401", 4, 1, 16000, 256},
        {4006, true, "0510", 5, 10, 32000, 512},
        {4002, true, "0300", 3, 0, 8000, 256},
        {4008, false, "0530", 5, 30, 32000, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        // Settings start fresh in each round while the profile keeps the previous round's record,
        // so every round must overwrite it. Neighbouring rows differ in version and rate, which
        // makes a leftover value show.
        KelWorkspaceSettings chosen;
        chosen.simulatorWidth = 176;  // stored with the rest
        KelFileProperties chosenProperties;
        CVersionSelectDlg dialog(chosen, chosenProperties, profile());
        dialog.show();
        auto* radio = dialog.findChild<QRadioButton*>(QString::number(c.radio));
        ASSERT_NE(radio, nullptr);
        radio->click();
        // Closing the window counts as OK here and gives Accepted; Escape is the way out that
        // rejects.
        if (c.closeBox)
            dialog.close();
        else
            dialog.findChild<QPushButton*>("1")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(chosenProperties.version, c.identifier);
        EXPECT_EQ(chosen.majorVersion, c.major);
        EXPECT_EQ(chosen.minorVersion, c.minor);
        EXPECT_EQ(chosen.audioRate, c.rate);
        EXPECT_EQ(chosen.audioBlockSize, c.block);
        const KelWorkspaceSettings saved = stored();
        EXPECT_EQ(saved.majorVersion, c.major);
        EXPECT_EQ(saved.minorVersion, c.minor);
        EXPECT_EQ(saved.audioRate, c.rate);
        EXPECT_EQ(saved.audioBlockSize, c.block);
        EXPECT_EQ(saved.simulatorWidth, 176);
    }
}

TEST_F(VersionDialogTest, OffersTheVersionsFromKel2WithKel44ChosenAndTheNote) {
    CVersionSelectDlg dialog(settings, properties, profile());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Select Kel Version...");
    // Row 0 exists but is hidden, so findChild still finds 4001. Row 7, button 4008, is
    // preselected although the settings passed in say 3.0. The visibility check needs the show()
    // above, as children of an unshown dialog are not visible.
    for (int row = 0; row < 8; ++row) {
        auto* radio = dialog.findChild<QRadioButton*>(QString::number(4001 + row));
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->text(), kFormatVersions[row].displayName);
        EXPECT_EQ(radio->isVisible(), row != 0);
        EXPECT_EQ(radio->isChecked(), row == 7);
    }
    const QString note = dialog.findChild<QLabel*>("1182")->text();
    for (const char* version : {"Kel 3.0", "Kel 4.1", "Kel 4.3", "Kel 4.4"})
        EXPECT_TRUE(note.contains(version));
    EXPECT_TRUE(note.contains("handset"));
}

TEST_F(VersionDialogTest, EscapeChangesNothing) {
    CVersionSelectDlg dialog(settings, properties, profile());
    dialog.show();
    // Another version is picked first, so that Escape has a choice to discard.
    dialog.findChild<QRadioButton*>("4003")->click();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(properties.version, "0300");
    EXPECT_EQ(settings.majorVersion, 3);
    EXPECT_EQ(settings.audioRate, 8000);
    // The home is new for this test, so a profile file could only come from this dialog.
    EXPECT_FALSE(std::filesystem::exists(profile().path()));
}

TEST_F(VersionDialogTest, DoNotShowAgainIsStoredAtOnceAndTheNextWorkspaceAsksNothing) {
    {
        CVersionSelectDlg dialog(settings, properties, profile());
        dialog.show();
        dialog.findChild<QCheckBox*>("1027")->click();
        EXPECT_FALSE(settings.showVersionDialog);
        EXPECT_FALSE(stored().showVersionDialog);
        // Escape now still leaves the tick stored.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    }
    EXPECT_FALSE(stored().showVersionDialog);
    // The tick was stored without the preselected version: the major version still reads 3.
    EXPECT_EQ(stored().majorVersion, 3);
    {
        KelWorkspaceSettings next;
        // The tick reaches the next workspace's settings through this load, and OK then writes it
        // back with the rest.
        profile().load(next);
        KelFileProperties nextProperties;
        // The dialog still opens when constructed directly with the tick set, so whoever starts it
        // has to look at showVersionDialog first.
        CVersionSelectDlg dialog(next, nextProperties, profile());
        dialog.show();
        dialog.findChild<QRadioButton*>("4005")->click();
        dialog.findChild<QPushButton*>("1")->click();
    }
    // The whole record stored by OK keeps the tick.
    EXPECT_FALSE(stored().showVersionDialog);
    EXPECT_EQ(stored().majorVersion, 5);
    EXPECT_EQ(stored().minorVersion, 0);
}

}  // namespace
}  // namespace kel::forge::shell::test
