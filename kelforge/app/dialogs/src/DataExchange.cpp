/*
 * Reads a whole number from an edit control and checks it against a range, sending either failure
 * through one replaceable message function.
 */
#include "kelforgedialogs/DataExchange.h"

#include <QLineEdit>
#include <QMessageBox>

namespace kel::forge::dialogs {

Refusal& refusal() {
    static Refusal shown = [](QWidget* parent, std::uint32_t, const QString& text) {
        QMessageBox::warning(parent, QString(), text);
    };
    return shown;
}

QString notAnIntegerText() {
    return QStringLiteral("Please enter an integer.");
}

QString integerRangeText(int low, int high) {
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high);
}

// Base 10 only: " 12 " gives 12, while empty text, "0x10" and a number too big for int give
// nullopt.
std::optional<int> parseInteger(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Both bounds are allowed: with 2 to 15, 15 passes and 16 is refused.
std::optional<int> exchangeInteger(QLineEdit& edit, int low, int high) {
    const std::optional<int> value = parseInteger(edit.text());
    if (!value) {
        refusal()(edit.window(), kNotAnInteger, notAnIntegerText());
    } else if (*value < low || *value > high) {
        refusal()(edit.window(), kIntegerRange, integerRangeText(low, high));
    } else {
        return value;
    }
    // After the message, since a modal box takes the focus.
    edit.setFocus(Qt::OtherFocusReason);
    edit.selectAll();
    return std::nullopt;
}

}  // namespace kel::forge::dialogs
