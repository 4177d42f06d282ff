/*
 * Keeps the text, colour and angle of a text insertion and works out where each line goes. LayOut
 * does the geometry for both Preview, which fills the caller's variables, and OnOK, which stores
 * the angle in the font and fills the result pointers given at construction. Those pointers are
 * borrowed and must stay valid while the dialog is in use; without a font, both calls do nothing.
 */
#include "pixeditui/CTextInsertionDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "kelraster/NearestColour.h"
#include "pixeditmodel/ClipArt.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

CTextInsertionDlg::CTextInsertionDlg(const InsertionFrame& frame, raster::LogFont* font,
                                     raster::ColorRef textColor, std::vector<Point>* lineOrigins,
                                     Rect* bounds)
    : textColor(textColor), m_frame(frame), m_font(font), m_lineOrigins(lineOrigins), m_bounds(bounds) {}

std::string CTextInsertionDlg::AngleLabel(int position) {
    char label[32];
    // Positions are tenths of a degree counted backwards from 360, so 900 reads "270.0". Position
    // 0 is special-cased to avoid "360.0".
    std::snprintf(label, sizeof label, "%.1f", position == 0 ? 0.0 : 360 - position * 0.1);
    return label;
}

raster::LogFont CTextInsertionDlg::FontRecord(const std::string& face, double pointSize, int weight,
                                              bool italic, bool underline, bool strikeOut) {
    raster::LogFont font;
    // Points become pixels at 96 per inch: 12 points give 16, stored as -16. A negative lfHeight
    // asks for character height rather than cell height.
    font.lfHeight = -static_cast<std::int32_t>(std::lround(pointSize * 96 / 72));
    font.lfWeight = weight;
    font.lfItalic = italic ? 1 : 0;
    font.lfUnderline = underline ? 1 : 0;
    font.lfStrikeOut = strikeOut ? 1 : 0;
    const std::size_t length = std::min(face.size(), sizeof font.lfFaceName - 1);
    std::memcpy(font.lfFaceName, face.data(), length);
    font.lfFaceName[length] = '\0';
    return font;
}

void CTextInsertionDlg::LayOut(std::string_view text, const raster::LogFont& font, int angle,
                               std::vector<Point>& origins, Rect& bounds) {
    // Empty text leaves origins and bounds as the caller had them.
    if (text.empty()) return;
    raster::LogFont turned = font;
    turned.lfEscapement = angle;
    const raster::FontPtr made = raster::CreateFontIndirect(turned);
    const std::int32_t h = std::abs(font.lfHeight);
    // The angle is in tenths of a degree, so 900 gives pi / 2.
    const double theta = angle * std::numbers::pi / 1800;
    Rect box = kNoBounds;
    std::vector<Point> lines;
    for (const auto& [k, line] : CTextEx::Lines(text)) {
        if (line.empty()) {
            // A blank line keeps a placeholder, so later origins still match their lines.
            lines.push_back(CTextEx::kNoPosition);
            continue;
        }
        const raster::Size extent = made ? raster::GetTextExtent(*made, line) : raster::Size{};
        const std::int32_t top = static_cast<std::int32_t>(k) * h;
        std::array<Point, 4> corners = {Point{0, top}, Point{extent.cx, top}, Point{0, extent.cy + top},
                                        Point{extent.cx, extent.cy + top}};
        CImageInsertionDlg::RotatePoints(theta, {0, 0}, corners);
        for (const Point& p : corners) {
            box.left = std::min(box.left, p.x);
            box.top = std::min(box.top, p.y);
            box.right = std::max(box.right, p.x);
            box.bottom = std::max(box.bottom, p.y);
        }
        // The first corner is the line's top left after rotation, where its text starts.
        lines.push_back(corners[0]);
    }
    origins = std::move(lines);
    bounds = box;
}

void CTextInsertionDlg::SetText(std::string value) {
    // Count characters, not bytes: a UTF-8 continuation byte starts none.
    int characters = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
        if (++characters > kMaxChars) {
            // Byte i begins the first character over the limit, so cutting here never splits a
            // UTF-8 sequence.
            value.resize(i);
            break;
        }
    }
    text = std::move(value);
}

// Writes the caller's font at once, without waiting for OnOK.
void CTextInsertionDlg::FontChosen(const raster::LogFont& chosen, raster::ColorRef colour) {
    if (m_font == nullptr) return;
    *m_font = chosen;
    textColor = SnapColour(colour);
    // An escapement outside the slider's steps is pulled to the nearest end; a negative one
    // becomes 0.
    angle = std::clamp(chosen.lfEscapement, 0, kAngleSteps - 1);
}

raster::ColorRef CTextInsertionDlg::SnapColour(raster::ColorRef colour) const {
    // Without a palette, or with flexibility set, any colour is allowed and passes unchanged.
    if (m_frame.palette.empty() || m_frame.flexibility) return colour;
    raster::NearestColour nearest(m_frame.palette);
    const int index = nearest.indexOf(colour);
    return index >= 0 && static_cast<std::size_t>(index) < m_frame.palette.size()
               ? m_frame.palette[static_cast<std::size_t>(index)]
               : 0xFFFFFFFF;
}

void CTextInsertionDlg::Preview(std::vector<Point>& origins, Rect& bounds) const {
    if (m_font != nullptr) LayOut(text, *m_font, angle, origins, bounds);
}

void CTextInsertionDlg::OnOK() {
    if (m_font == nullptr) return;
    m_font->lfEscapement = angle;
    // Origins and bounds are filled as a pair, so both pointers are needed; the angle is stored
    // either way.
    if (m_lineOrigins != nullptr && m_bounds != nullptr)
        LayOut(text, *m_font, angle, *m_lineOrigins, *m_bounds);
}

}  // namespace kel::pixedit
