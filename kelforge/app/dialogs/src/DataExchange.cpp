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

std::optional<int> parseInteger(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<int> exchangeInteger(QLineEdit& edit, int low, int high) {
    const std::optional<int> value = parseInteger(edit.text());
    if (!value) {
        refusal()(edit.window(), kNotAnInteger, QStringLiteral("Please enter an integer."));
    } else if (*value < low || *value > high) {
        refusal()(edit.window(), kIntegerRange,
                  QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high));
    } else {
        return value;
    }
    edit.setFocus(Qt::OtherFocusReason);
    edit.selectAll();
    return std::nullopt;
}

}  // namespace kel::forge::dialogs
