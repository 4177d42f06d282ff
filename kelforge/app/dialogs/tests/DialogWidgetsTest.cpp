// The dialogs' widgets on the offscreen platform: what they show of the logic, and OK and
// Update carrying the controls' values through it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "kelforge/KelMakerRegistry.h"
#include "kelforgedialogs/DialogWidgets.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::dialogs::dialog_widgets_test {
namespace {

// Answers No to each message box and records its id, so a test does not wait for a user.
class QuietUi : public doc::QuietDocumentUi {
public:
    doc::MessageResult messageBox(std::uint32_t id, const std::string&, doc::MessageIcon,
                                  doc::MessageButtons) override {
        boxes.push_back(id);
        return doc::MessageResult::No;
    }
    std::vector<std::uint32_t> boxes;
};

// Member order matters: the scratch directory and the environment variable are set before the
// document is created, and are destroyed after it. The tests thus keep their configuration apart
// from the user's.
struct WidgetFixture {
    WidgetFixture() : config("dialogwidgets"), env("XDG_CONFIG_HOME", config.path().string()) {
        // QApplication holds on to argc and argv by reference, so they are static and outlive the
        // fixture.
        static int argc = 1;
        static char name[] = "kelforgedialogs_tests";
        static char* argv[] = {name, nullptr};
        // A process may have one QApplication at a time. The first fixture creates it, and later
        // ones reuse it.
        if (!QApplication::instance()) new QApplication(argc, argv);
        doc = std::make_unique<doc::KelMixerDoc>(ui, doc::SettingsProfile(), registry);
    }
    kel::testsupport::ScratchDir config;
    kel::testsupport::ScopedEnv env;
    QuietUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    std::unique_ptr<doc::KelMixerDoc> doc;
};

// The widgets carry their control id as object name, in decimal. The result is null when no child
// has both that name and the requested type.
template <typename Widget>
Widget* find(QWidget& dialog, int id) {
    return dialog.findChild<Widget*>(QString::number(id));
}

TEST(DialogWidgetsTest, SettingsOkCarriesTheTypedValuesAndHidesTheLowerPart) {
    WidgetFixture f;
    KelSettingsDlgWidget dialog(f.doc->settings(), f.doc->profile(), 0, 0);
    // The dialog is not shown in this test, so isVisible() would be false for each child.
    // isVisibleTo() tells whether the control would appear along with the dialog.
    EXPECT_FALSE(find<QLineEdit>(dialog, KelSettingsDlg::kBlockSize)->isVisibleTo(&dialog));
    EXPECT_FALSE(find<QLineEdit>(dialog, KelSettingsDlg::kLibraryFile)->isVisibleTo(&dialog));
    // Major version 3 is below 5, so 32000 is missing and 8000 and 16000 remain.
    EXPECT_EQ(find<QComboBox>(dialog, KelSettingsDlg::kRateList)->count(), 2);
    EXPECT_FALSE(find<QComboBox>(dialog, KelSettingsDlg::kRateList)->isEnabled());  // a 3.0 workspace
    find<QLineEdit>(dialog, KelSettingsDlg::kWidth)->setText(QStringLiteral("176"));
    find<QLineEdit>(dialog, KelSettingsDlg::kHeight)->setText(QStringLiteral("220"));
    find<QLineEdit>(dialog, KelSettingsDlg::kFramesPerSecond)->setText(QStringLiteral("20"));
    find<QCheckBox>(dialog, KelSettingsDlg::kFrameGrid)->setChecked(true);
    // Called directly in place of a click on OK; the checks below read the document's own
    // settings, not the widget.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(f.doc->settings().simulatorWidth, 176);
    EXPECT_EQ(f.doc->settings().simulatorHeight, 220);
    EXPECT_EQ(f.doc->settings().framesPerSecond, 20);
    EXPECT_TRUE(f.doc->settings().displayGridlines);
    EXPECT_TRUE(dialog.logic().changed());
}

TEST(DialogWidgetsTest, FilePropertiesShowsTodayAndUpdateCollects) {
    WidgetFixture f;
    KelFileProperties properties = f.doc->layout().getFileProperties();
    properties.version = "0530";
    properties.title = "song";
    // Must happen before the dialog is built, since the widget takes its values from the layout.
    f.doc->layout().setFileProperties(properties);
    KelFilePropertiesDlgWidget dialog(*f.doc);
    auto* date = find<QDateEdit>(dialog, KelFilePropertiesDlg::kDateCreated);
    EXPECT_EQ(date->date(), QDate::currentDate());
    EXPECT_TRUE(date->calendarPopup());
    EXPECT_EQ(find<QComboBox>(dialog, KelFilePropertiesDlg::kVersion)->currentText(),
              QStringLiteral("Kel 4.4"));
    // "0530" lies above 5.20, the version from which AAC joins the other two formats.
    EXPECT_EQ(find<QComboBox>(dialog, KelFilePropertiesDlg::kWaveFormat)->count(), 3);
    find<QLineEdit>(dialog, KelFilePropertiesDlg::kAuthor)->setText(QStringLiteral("me"));
    find<QPushButton>(dialog, KelFilePropertiesDlg::kUpdate)->click();
    // Here result() gives the collected properties rather than the integer code of QDialog, and is
    // empty if the update failed.
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->author, "me");
    // The title was not touched in the dialog, so it must come through from the loaded record.
    EXPECT_EQ(dialog.result()->title, "song");
    EXPECT_EQ(dialog.result()->year, std::to_string(QDate::currentDate().year()));
}

}  // namespace
}  // namespace kel::forge::dialogs::dialog_widgets_test
