#pragma once
// The Text Insertion dialog without its window: the text (255 characters at most), the font
// record with the angle as its escapement, the colour, and the layout of the turned lines that
// the Text tool's text object draws.

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"
#include "kelraster/Text.h"
#include "pixeditui/CImageInsertionDlg.h"

namespace kel::pixedit {

class CTextInsertionDlg {
public:
    static constexpr int kMaxChars = 255;
    static constexpr int kAngleSteps = 3600;  // tenths of a degree

    // An empty text leaves the line list and the bounds as they are; these are the bounds before
    // any line widens them.
    static constexpr raster::Rect kNoBounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN};

    CTextInsertionDlg(const InsertionFrame& frame, raster::LogFont* font, raster::ColorRef textColor,
                      std::vector<raster::Point>* lineOrigins, raster::Rect* bounds);

    // The angle knob's label of a position: "0.0", else 360 - position x 0.1, one decimal.
    static std::string AngleLabel(int position);
    // A font chosen in the font dialog as the record: the face, minus the pixel height of the
    // point size at 96 pixels per inch, the weight, italic, underline and strike-out.
    static raster::LogFont FontRecord(const std::string& face, double pointSize, int weight, bool italic,
                                      bool underline, bool strikeOut);
    // The lines of the text (as the text object numbers them) in the font, turned by the angle
    // about (0, 0): the turned top-left corner of line k at k, kNoPosition for an empty line, and
    // the union of the turned line boxes. Line k's box starts k font heights down. An empty text
    // changes neither.
    static void LayOut(std::string_view text, const raster::LogFont& font, int angle,
                       std::vector<raster::Point>& origins, raster::Rect& bounds);

    // The text box's text, cut to kMaxChars characters.
    void SetText(std::string value);
    // The font step's OK: the record takes the font, its escapement becomes the angle, and the
    // colour chosen with it (black unless changed) becomes the text colour, snapped.
    void FontChosen(const raster::LogFont& chosen, raster::ColorRef colour);
    // A colour as the editor can paint it: with a palette and without flexibility its nearest
    // entry (0xFFFFFFFF when none is found), else the colour itself.
    raster::ColorRef SnapColour(raster::ColorRef colour) const;
    // The colour popup's left pick or accept: used as it is.
    void PopupPicked(raster::ColorRef colour) { textColor = colour; }
    // The preview's layout of what the dialog holds now.
    void Preview(std::vector<raster::Point>& origins, raster::Rect& bounds) const;
    // OK: the font record takes the angle, and the line list and bounds are laid out from the
    // final text, font and angle.
    void OnOK();

    std::string text;
    int angle = 0;
    raster::ColorRef textColor = 0;
    std::string statusText;

    // The frame whose palette the colour popup offers.
    const InsertionFrame& Frame() const { return m_frame; }
    const raster::LogFont* Font() const { return m_font; }

private:
    const InsertionFrame& m_frame;
    raster::LogFont* m_font;
    std::vector<raster::Point>* m_lineOrigins;
    raster::Rect* m_bounds;
};

}  // namespace kel::pixedit
