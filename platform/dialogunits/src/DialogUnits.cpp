/*
 * Turns dialog units into pixels using base units measured from a font. The pinned family is
 * looked up once and then kept for later calls.
 */
#include "dialogunits/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace kel::dialogunits {

QString pinnedFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString::fromLatin1(kFontFamily) : families.front();
    }();
    return family;
}

QFont pinnedUiFont() {
    QFont font(pinnedFamily());
    font.setPointSize(kUiFontPoints);
    return font;
}

int mulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    // Adding half the divisor away from zero rounds both signs alike for positive c: 5 x 6 / 4
    // gives 8, and -5 gives -8.
    return static_cast<int>((product >= 0 ? product + c / 2 : product - c / 2) / c);
}

DialogBaseUnits::DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26 gives twice the average width, which is then halved rounding up: 338 gives
    // 13, then 7.
    m_x = (letters / 26 + 1) / 2;
    m_y = metrics.height();
}

QRect DialogBaseUnits::toPixels(const QRect& units) const {
    return QRect(mulDiv(units.x(), m_x, 4), mulDiv(units.y(), m_y, 8), mulDiv(units.width(), m_x, 4),
                 mulDiv(units.height(), m_y, 8));
}

}  // namespace kel::dialogunits
