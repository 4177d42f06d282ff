/*
 * Draws by code the small pictures for tool buttons, layer panel buttons and tool option lists, so
 * none of them is loaded from a file. The entry points pick a picture by numeric id and pass a
 * drawing lambda to withPainter, which supplies a transparent pixmap of the requested size. Option
 * lists come back as vectors whose order matters, since an item's index stands for the setting it
 * shows. An unknown icon id gives an empty transparent picture and an unknown list id an empty
 * vector. ImageOfBitmap stands apart: it turns a raster bitmap into a QImage for painting.
 */
#include "pixeditui/PanelPictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <functional>

#include "pixedit/ToolOptions.h"

namespace kel::pixedit {

namespace {

QPixmap blank(int width, int height) {
    QPixmap pixmap(width, height);
    // A QPixmap made from a size starts with undefined pixels, so without this fill the places no
    // drawing reaches would show garbage.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Draws one tool glyph in coordinates made for a 24 by 24 pixmap. The state set up front is a thin
// pen with no brush, so each case begins with plain outlines and changes only what it needs. An id
// without a case draws nothing.
void drawTool(QPainter& p, std::int32_t toolId, const QColor& ink) {
    // Without smoothing, one pixel lines stay sharp at this size. The spline turns it on for
    // itself.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::NoBrush);
    switch (toolId) {
        case 10170:  // Marquee
            p.setPen(QPen(ink, 1, Qt::DashLine));
            // A one pixel pen makes drawRect cover one pixel more than the given width and height:
            // this outline spans x 3 to 20 and y 5 to 18. The rectangle tool uses the same
            // numbers, so only the dashes tell the two apart.
            p.drawRect(3, 5, 17, 13);
            break;
        case 10180:  // Magic Wand
            p.setPen(QPen(ink, 2));
            p.drawLine(4, 20, 15, 9);
            // The handle needs the thick pen; the star of four crossing lines around (18, 5) goes
            // back to one pixel, or its rays would merge.
            p.setPen(QPen(ink, 1));
            p.drawLine(18, 2, 18, 8);
            p.drawLine(15, 5, 21, 5);
            p.drawLine(16, 3, 20, 7);
            p.drawLine(20, 3, 16, 7);
            break;
        case 10010:  // Eraser
            p.setBrush(ink.lighter(170));
            // The three shapes share edges: top face, front face and slanted side meet at (11,
            // 15), so moving one corner means moving it in each shape that uses it.
            p.drawPolygon(QPolygon({QPoint(3, 15), QPoint(12, 6), QPoint(20, 6), QPoint(11, 15)}));
            p.drawRect(3, 15, 8, 4);
            p.drawPolygon(QPolygon({QPoint(11, 15), QPoint(20, 6), QPoint(20, 10), QPoint(11, 19)}));
            break;
        case 10020:  // Brush
            p.setBrush(ink);
            p.drawRect(14, 3, 4, 9);
            p.drawEllipse(QRect(5, 13, 8, 8));
            break;
        case 10040:  // Pen
            p.setPen(QPen(ink, 2));
            p.drawLine(5, 19, 18, 6);
            p.setPen(QPen(ink, 1));
            p.drawLine(4, 20, 6, 20);
            break;
        case 10030:  // Airbrush
            p.setBrush(ink);
            p.drawRect(14, 12, 6, 9);
            p.drawLine(14, 13, 11, 10);
            for (const QPoint& dot : {QPoint(4, 4), QPoint(7, 6), QPoint(5, 9), QPoint(9, 3), QPoint(3, 12)})
                p.drawPoint(dot);
            break;
        case 10050:  // Line
            p.drawLine(3, 20, 20, 3);
            break;
        case 10060: {  // Spline
            QPainterPath path(QPointF(3, 18));
            // The first control point pulls the curve up and the second pulls it down, which gives
            // the S shape between (3, 18) and (21, 5).
            path.cubicTo(QPointF(8, 0), QPointF(14, 24), QPointF(21, 5));
            p.setRenderHint(QPainter::Antialiasing, true);
            p.drawPath(path);
            break;
        }
        case 10090:  // Ellipse
            p.drawEllipse(QRect(2, 5, 19, 13));
            break;
        case 10080:  // Rectangle
            p.drawRect(3, 5, 17, 13);
            break;
        case 10110: {  // Text
            QFont font(QStringLiteral("Liberation Serif"));
            // A size in pixels, not points, keeps the letter the same size in the 24 pixel box
            // whatever the screen's resolution.
            font.setPixelSize(18);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("A"));
            break;
        }
        case 10120:  // Picture
            p.drawRect(2, 4, 19, 15);
            // The brush is set only after the frame is drawn, otherwise the frame would be filled
            // solid and hide the mountains and the sun.
            p.setBrush(ink);
            p.drawPolygon(
                QPolygon({QPoint(3, 18), QPoint(9, 10), QPoint(13, 14), QPoint(16, 11), QPoint(20, 18)}));
            p.drawEllipse(QRect(15, 6, 3, 3));
            break;
        case 10130:  // Paint Bucket
            p.drawPolygon(QPolygon({QPoint(5, 10), QPoint(12, 3), QPoint(19, 10), QPoint(12, 17)}));
            // As with the picture tool, the order counts: the bucket is drawn while there is no
            // brush and stays an outline, and only the drop is filled.
            p.setBrush(ink);
            p.drawEllipse(QRect(18, 13, 4, 6));
            break;
        case 10140:  // Eyedropper
            p.setPen(QPen(ink, 2));
            p.drawLine(4, 19, 14, 9);
            p.setBrush(ink);
            p.drawEllipse(QRect(14, 3, 6, 6));
            break;
        case 10150:  // Pan
            p.setBrush(ink.lighter(170));
            p.drawRoundedRect(QRect(6, 9, 11, 11), 3, 3);
            // Four fingers at x = 6, 9, 12 and 15. Each outline is three pixels wide with this
            // pen, so they stand side by side without a gap, and they come after the palm so as to
            // lie over its top edge.
            for (int x = 6; x <= 15; x += 3) p.drawRect(x, 4, 2, 6);
            break;
        case 10160:  // Zoom
            p.setPen(QPen(ink, 2));
            p.drawEllipse(QRect(3, 3, 12, 12));
            p.drawLine(14, 14, 20, 20);
            break;
        default:
            break;
    }
}

// Runs draw at once on a fresh transparent pixmap and does not keep it. That is why the callers'
// lambdas may capture loop variables and parameters by reference.
QPixmap withPainter(int width, int height, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap = blank(width, height);
    QPainter painter(&pixmap);
    draw(painter);
    return pixmap;
}

QString label(const char* text) {
    return QString::fromLatin1(text);
}

// Makes one item per size: a black block of that size centred in a square of box pixels, with its
// text beside it. In a box of 15 a 3 by 3 block starts at (15 - 3) / 2 = 6, and a 6 wide one at 4,
// the odd pixel going to the right.
std::vector<OptionItem> sizeItems(const std::vector<std::pair<QSize, const char*>>& sizes, int box) {
    std::vector<OptionItem> items;
    for (const auto& [size, text] : sizes)
        items.push_back({withPainter(box, box,
                                     [&, size = size](QPainter& p) {
                                         // Clamping keeps the offset from going negative when a
                                         // size is larger than the box; such a block simply fills
                                         // it.
                                         const int w = std::min(size.width(), box);
                                         const int h = std::min(size.height(), box);
                                         p.fillRect((box - w) / 2, (box - h) / 2, w, h, Qt::black);
                                     }),
                         label(text)});
    return items;
}

// Makes exactly two items, the rectangle at index 0 and the ellipse at index 1, either solid or as
// a pattern of dots. They carry no text.
std::vector<OptionItem> shapeItems(int box, bool sprayed) {
    std::vector<OptionItem> items;
    for (int ellipse = 0; ellipse < 2; ++ellipse)
        items.push_back({withPainter(box, box,
                                     [&](QPainter& p) {
                                         // A margin of 4 on each side: a box of 30 gives a 22 by
                                         // 22 shape covering pixels 4 to 25.
                                         const QRect r(4, 4, box - 8, box - 8);
                                         if (sprayed) {
                                             p.setPen(Qt::black);
                                             // Rows are 3 apart, so y changes between even and odd
                                             // and y % 2 shifts every second row by one pixel: row
                                             // 4 starts at x = 4, row 7 at x = 5. This keeps the
                                             // dots from lining up in a plain grid.
                                             for (int y = r.top(); y <= r.bottom(); y += 3)
                                                 for (int x = r.left() + (y % 2); x <= r.right(); x += 3) {
                                                     const QPointF c = r.center();
                                                     const double dx = (x - c.x()) / (r.width() / 2.0);
                                                     const double dy = (y - c.y()) / (r.height() / 2.0);
                                                     // dx and dy are scaled so that the ellipse's edge
                                                     // lies at distance 1. For a box of 30 the centre is
                                                     // (14, 14) and the half width 11, so the corner dot
                                                     // (4, 4) gives about 0.83 + 0.83 = 1.65 and is left
                                                     // out of the ellipse but kept in the rectangle.
                                                     if (!ellipse || dx * dx + dy * dy <= 1.0)
                                                         p.drawPoint(x, y);
                                                 }
                                         } else {
                                             p.setPen(Qt::NoPen);
                                             p.setBrush(Qt::black);
                                             if (ellipse)
                                                 p.drawEllipse(r);
                                             else
                                                 p.drawRect(r);
                                         }
                                     }),
                         QString()});
    return items;
}

}  // namespace

// Copies the pixels, so the result stays valid after the bitmap is gone; CDockedPreviewWnd::Whole
// relies on this with a local bitmap. A bitmap without area gives a null QImage, which callers
// must be ready for.
QImage ImageOfBitmap(const raster::Bitmap32& bitmap) {
    const int width = bitmap.width();
    const int height = bitmap.height();
    if (width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Both sides are fetched row by row, so neither needs to have its rows packed without
        // padding. The cast takes each source pixel as 32 bits in QRgb's order, with blue in the
        // lowest byte.
        const auto* from = reinterpret_cast<const QRgb*>(raster::pixelRow(bitmap, y));
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The bitmap's top byte is no alpha: Qt wants it full.
        for (int x = 0; x < width; ++x) to[x] = from[x] | 0xFF000000u;
    }
    return image;
}

// The glyph is the same in both states; only the ink changes, from black to dark blue when
// checked.
QPixmap ToolIcon(std::int32_t toolId, bool checked) {
    return withPainter(24, 24,
                       [&](QPainter& p) { drawTool(p, toolId, checked ? QColor(0, 0, 0x80) : Qt::black); });
}

QPixmap PanelIcon(int id) {
    // These two marks are 14 by 14, while every other id, known or not, gives a 16 by 16 pixmap.
    if (id == 7001 || id == 7002)
        return withPainter(14, 14, [&](QPainter& p) {
            p.setPen(Qt::black);
            if (id == 7001) {  // an eye: the layer is part of the image
                p.drawEllipse(QRect(1, 4, 11, 6));
                p.setBrush(Qt::black);
                p.drawEllipse(QRect(5, 5, 4, 4));
            } else {  // two sheets: shown on the canvas
                p.drawRect(1, 1, 8, 8);
                // The white fill wipes out the part of the first sheet that lies behind the
                // second, so it must come between the two outlines.
                p.fillRect(5, 5, 8, 8, Qt::white);
                p.drawRect(4, 4, 8, 8);
            }
        });
    return withPainter(16, 16, [&](QPainter& p) {
        p.setPen(Qt::black);
        switch (id) {
            case 2060:  // New Layer
                // The paper is filled before its outline, which then covers the fill's left and
                // top edges. The two lines after it form the plus sign at the upper right.
                p.fillRect(2, 3, 10, 11, Qt::white);
                p.drawRect(2, 3, 10, 11);
                p.drawLine(11, 1, 15, 1);
                p.drawLine(13, 0, 13, 3);
                break;
            case 2061:  // Layer Down
                p.setBrush(Qt::black);
                p.drawPolygon(QPolygon({QPoint(3, 6), QPoint(12, 6), QPoint(8, 12)}));
                break;
            case 2062:  // Layer Up
                p.setBrush(Qt::black);
                p.drawPolygon(QPolygon({QPoint(3, 11), QPoint(12, 11), QPoint(8, 4)}));
                break;
            case 2063:  // Remove Layer
                p.setPen(QPen(Qt::black, 2));
                p.drawLine(4, 4, 11, 11);
                p.drawLine(11, 4, 4, 11);
                break;
            case 2064: {  // Palette
                // The QColor constructor used here ignores the top byte and makes the colour
                // opaque, so the values need no alpha part.
                static constexpr QRgb kColours[] = {0xFF0000, 0x00C000, 0x0000FF, 0xFFFF00};
                for (int i = 0; i < 4; ++i)
                    p.fillRect(2 + (i % 2) * 6, 2 + (i / 2) * 6, 5, 5, QColor(kColours[i]));
                p.drawRect(1, 1, 12, 12);
                break;
            }
            case 2065:  // Used Color
                p.fillRect(3, 3, 10, 10, QColor(0x008000));
                p.drawRect(2, 2, 11, 11);
                break;
            default:
                break;
        }
    });
}

// Builds the whole list anew on each call. Adding, removing or reordering entries shifts the
// indices, so whatever reads an index as a setting has to change along with it.
std::vector<OptionItem> OptionListItems(std::int32_t listId) {
    switch (listId) {
        case kListEraserSize:
            // The leading spaces in the texts line up the numbers by eye and are part of what is
            // shown.
            return sizeItems({{{3, 3}, " 3x 3"},
                              {{3, 6}, " 3x 6"},
                              {{6, 3}, " 6x 3"},
                              {{6, 6}, " 6x 6"},
                              {{6, 9}, " 6x 9"},
                              {{9, 6}, " 9x 6"},
                              {{9, 9}, " 9x 9"},
                              {{9, 12}, " 9x12"},
                              {{12, 9}, "12x09"},
                              {{12, 12}, "12x12"}},
                             15);
        case kListEraserShape:
            return shapeItems(30, false);
        case kListSprayShape:
            return shapeItems(30, true);
        case kListSpraySize:
            return sizeItems({{{5, 5}, "  5x5"},
                              {{5, 10}, "  5x10"},
                              {{10, 5}, " 10x5"},
                              {{10, 10}, " 10x10"},
                              {{10, 15}, " 10x15"},
                              {{15, 10}, " 15x10"},
                              {{15, 15}, " 15x15"}},
                             15);
        case kListDensity: {
            std::vector<OptionItem> items;
            // One text for each pass of the loop below; the two must keep the same length.
            static constexpr const char* kTexts[] = {"  5%", " 10%", " 15%", " 20%", " 25%"};
            for (int i = 0; i < 5; ++i)
                items.push_back({withPainter(24, 24,
                                             [&](QPainter& p) {
                                                 p.setPen(Qt::black);
                                                 // A higher density means a smaller gap between dots:
                                                 // 6 pixels for the first item down to 2 for the
                                                 // last. The start of each row moves by one pixel on
                                                 // alternate rows, so at step 6 row 2 starts at x = 2
                                                 // and row 8 at x = 3.
                                                 const int step = 6 - i;
                                                 for (int y = 2; y < 22; y += step)
                                                     for (int x = 2 + (y / step) % 2; x < 22; x += step)
                                                         p.drawPoint(x, y);
                                             }),
                                 label(kTexts[i])});
            return items;
        }
        case kListNib: {
            // Index: style (index / 3 - 1: falling, horizontal, rising, vertical), half length index % 3 + 1.
            std::vector<OptionItem> items;
            for (int i = 0; i < 12; ++i)
                items.push_back({withPainter(30, 30,
                                             [&](QPainter& p) {
                                                 // Half lengths are 3, 6 and 9 pixels, so even the
                                                 // longest line stays within 6 to 24 of the 30 pixel
                                                 // box. Index 5, for example, has style 0 and half 9,
                                                 // giving a horizontal line from (6, 15) to (24, 15).
                                                 const int half = (i % 3 + 1) * 3;
                                                 const int style = i / 3 - 1;
                                                 // Style -1, from indices 0 to 2, takes the last
                                                 // branch. As y grows downwards, (half, -half) is the
                                                 // line that rises to the right.
                                                 QPoint d = style == 0   ? QPoint(half, 0)
                                                            : style == 1 ? QPoint(half, -half)
                                                            : style == 2 ? QPoint(0, half)
                                                                         : QPoint(half, half);
                                                 p.setPen(QPen(Qt::black, 2));
                                                 p.drawLine(QPoint(15, 15) - d, QPoint(15, 15) + d);
                                             }),
                                 QString()});
            return items;
        }
        case kListWidth: {
            std::vector<OptionItem> items;
            for (int width = 1; width <= 7; ++width)
                items.push_back(
                    {withPainter(36, 11,
                                 [&](QPainter& p) { p.fillRect(2, (11 - width) / 2, 32, width, Qt::black); }),
                     QStringLiteral("  %1").arg(width)});
            return items;
        }
        case kListLineStyle: {
            std::vector<OptionItem> items;
            static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                                       Qt::DashDotLine, Qt::DashDotDotLine};
            for (Qt::PenStyle style : kStyles)
                items.push_back({withPainter(50, 11,
                                             [&](QPainter& p) {
                                                 p.setPen(QPen(Qt::black, 1, style));
                                                 p.drawLine(2, 5, 47, 5);
                                             }),
                                 QString()});
            return items;
        }
        case kListEndCap: {
            std::vector<OptionItem> items;
            static constexpr Qt::PenCapStyle kCaps[] = {Qt::RoundCap, Qt::SquareCap, Qt::FlatCap};
            for (Qt::PenCapStyle cap : kCaps)
                items.push_back({withPainter(24, 24,
                                             [&](QPainter& p) {
                                                 p.setRenderHint(QPainter::Antialiasing, true);
                                                 // With a pen 10 wide, round and square caps reach 5
                                                 // pixels past each end of the line, from x = 2 to
                                                 // 22, while the flat cap stops at 7 and 17.
                                                 p.setPen(QPen(Qt::black, 10, Qt::SolidLine, cap));
                                                 p.drawLine(7, 12, 17, 12);
                                                 // The thin white line over the black one marks where
                                                 // the line really ends, so the reach of the cap can
                                                 // be seen.
                                                 p.setPen(QPen(Qt::white, 1));
                                                 p.drawLine(7, 12, 17, 12);
                                             }),
                                 QString()});
            return items;
        }
        case kListMarqueeBackground: {
            std::vector<OptionItem> items;
            for (int transparent = 0; transparent < 2; ++transparent)
                items.push_back({withPainter(24, 24,
                                             [&](QPainter& p) {
                                                 // Index 0 is the opaque background and index 1 the
                                                 // transparent one, which differ only by this fill.
                                                 // It covers pixels 2 to 21, the same square the
                                                 // dashed outline runs around.
                                                 if (!transparent) p.fillRect(2, 2, 20, 20, QColor(0xFFFFC0));
                                                 p.setPen(QPen(Qt::black, 1, Qt::DashLine));
                                                 p.drawRect(2, 2, 19, 19);
                                                 p.setPen(Qt::NoPen);
                                                 p.setBrush(QColor(0x008000));
                                                 p.drawEllipse(QRect(6, 6, 12, 12));
                                             }),
                                 QString()});
            return items;
        }
        default:
            return {};
    }
}

}  // namespace kel::pixedit
