#pragma once
// Forms are laid out in dialog units: a quarter of the UI font's average character width
// across, an eighth of its height down. The UI font is pinned (Liberation Sans, 8 points) so
// that sizes and pixels are the same on every machine.

#include <QFont>
#include <QRect>
#include <QString>

namespace kel::dialogunits {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kFontFamily = "Liberation Sans";
constexpr int kUiFontPoints = 8;

// The family of the pinned font, loaded from its file on first use.
QString pinnedFamily();
// The pinned family at 8 points.
QFont pinnedUiFont();

// a x b / c rounded to nearest, as dialog units become pixels.
int mulDiv(int a, int b, int c);

class DialogBaseUnits {
public:
    // Measures the font as the platform's dialogs do.
    explicit DialogBaseUnits(const QFont& font);
    DialogBaseUnits(int x, int y) : m_x(x), m_y(y) {}

    QRect toPixels(const QRect& units) const;
    int xToPixels(int units) const { return mulDiv(units, m_x, 4); }
    int yToPixels(int units) const { return mulDiv(units, m_y, 8); }
    int x() const { return m_x; }
    int y() const { return m_y; }

private:
    int m_x = 6;
    int m_y = 13;
};

}  // namespace kel::dialogunits
