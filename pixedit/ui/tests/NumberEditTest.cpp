// The numeric edits drop the characters their filter refuses as they are typed.

#include "WidgetHarness.h"
#include "pixeditui/NumberEdits.h"

namespace kel::pixedit {
namespace {

TEST(NumberEdits, TypedTextKeepsOnlyTheNumbersCharacters) {
    QWidget host;
    CDigitEdit digits(&host);
    CSignedEdit signedEdit(&host);
    CDecimalEdit decimal(&host);
    CChannelEdit channel(&host);
    struct Case {
        QLineEdit* edit;
        const char* typed;
        const char* shown;
    } const cases[] = {
        {&digits, "-12.5a", "125"}, {&signedEdit, "-12.5+", "-125"}, {&decimal, "-1.2.5", "-1.25"},
        {&decimal, "..3", ".3"},    {&channel, "2-5x5", "255"},
    };
    for (const Case& c : cases) {
        c.edit->clear();
        QTest::keyClicks(c.edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.shown)) << c.typed;
    }

    // Backspace and Delete: kept by the dialogs' edits, dropped by the channel value's.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(&digits), static_cast<QLineEdit*>(&channel)}) {
        edit->setText(QStringLiteral("123"));
        edit->setCursorPosition(2);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), edit == &digits ? QStringLiteral("1") : QStringLiteral("123"));
    }
    // Text set by code is not filtered; a full stop already there refuses another.
    decimal.setText(QStringLiteral("4.5"));
    QTest::keyClicks(&decimal, QStringLiteral(".6"));
    EXPECT_EQ(decimal.text(), QStringLiteral("4.56"));
}

}  // namespace
}  // namespace kel::pixedit
