#pragma once
// The Text and Picture tools: a press on empty canvas asks the frame window for the Text Insertion
// or Image Insertion dialog through InsertionDialogs; a confirmed block floats as the view's
// drawing, moves with the pointer (Ctrl leaves a copy), steps back with Esc and is merged by a
// press outside it, Enter, Space, a double click or a change of tool.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"
#include "kelraster/Text.h"
#include "pixedit/ToolDispatch.h"

namespace kel::pixedit {

class PixeditImage;

inline constexpr std::int32_t kCursorText = 10110;
inline constexpr std::int32_t kCursorPicture = 10120;

// What the Text Insertion dialog gives back on OK.
struct TextInsertionResult {
    std::string text;  // lines separated by carriage return and line feed
    raster::ColorRef colour = 0;
    raster::LogFont font;  // the angle in its escapement
    std::vector<raster::Point> lineOrigins;
    raster::Rect bounds;
};

// What the Image Insertion dialog gives back on OK with a picture loaded.
struct ImageInsertionResult {
    raster::Bitmap32 bitmap;
    std::array<raster::Point, 4> corners{};
    raster::Region outline;
    bool transparent = false;
    raster::ColorRef transparentColour = 0;
};

// The dialogs of the two tools, run modally by the frame window (tests answer with scripted
// results). Each returns true for OK with something to insert: a text that is not empty, a
// picture that was loaded.
class InsertionDialogs {
public:
    virtual ~InsertionDialogs() = default;
    // The dialog starts with the font record and the text colour.
    virtual bool RunTextInsertion(const PixeditImage* frame, const raster::LogFont& font,
                                  raster::ColorRef colour, TextInsertionResult& result) = 0;
    // The dialog starts with the transparent colour; the other colour is handed over unused.
    virtual bool RunImageInsertion(const PixeditImage* frame, raster::ColorRef transparentColour,
                                   raster::ColorRef otherColour, ImageInsertionResult& result) = 0;
};

// The font the next text insertion proposes, one for the process (every editor runs on the one
// user-interface thread): a 10-point font of the default face until a text is confirmed, then
// the last confirmed font.
raster::LogFont RememberedTextFont();
// Back to the 10-point font (tests).
void ResetRememberedTextFont();

void TextPress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
               raster::ColorRef other);
void PicturePress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
                  raster::ColorRef other);
void InsertionMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void InsertionRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void InsertionCancel(CPixeditView& view);
void TextSelect(CPixeditView& view);
void PictureSelect(CPixeditView& view);

// The two tools' rows in the tables (their commit, double click and set-cursor answer are the
// shared ones).
constexpr void AddInsertionToolRows(ToolTables& t) {
    for (const std::int32_t tool : {ID_TOOL_TEXT, ID_TOOL_PICTURE}) {
        const std::size_t s = ToolSlot(tool);
        t.mouseMove[s] = InsertionMove;
        t.lButtonUp[s] = t.mButtonUp[s] = t.rButtonUp[s] = InsertionRelease;
        t.cancel[s] = InsertionCancel;
        t.leave[s] = SettleLeave;
        t.commit[s] = StandardCommit;
        t.dblClk[s] = ClickCommit;
    }
    SetPressRow<TextPress>(t, ID_TOOL_TEXT);
    SetPressRow<PicturePress>(t, ID_TOOL_PICTURE);
    t.select[ToolSlot(ID_TOOL_TEXT)] = TextSelect;
    t.select[ToolSlot(ID_TOOL_PICTURE)] = PictureSelect;
}

}  // namespace kel::pixedit
