// The frame window's side of the Text and Picture tools: their dialogs, modal over the window,
// offering the image's palette.

#include "pixeditapp/FrameInsertionDialogs.h"

#include "pixedit/PixeditImage.h"
#include "pixeditapp/PixeditFrameWindow.h"
#include "pixeditui/CImageInsertionDlgWidget.h"
#include "pixeditui/CTextInsertionDlgWidget.h"

namespace kel::pixedit {

// The callback is stored before the early return, so a frame without a palette carries it too. A
// null image or one with no palette entries otherwise keeps the frame's defaults, as does a colour
// depth of 0 or less.
InsertionFrame InsertionFrameOf(const PixeditImage* image, std::function<void()> paletteChanged) {
    InsertionFrame frame;
    frame.onPaletteChanged = std::move(paletteChanged);
    if (!image || image->palette.entryCount == 0) return frame;  // true colour
    frame.palette = image->realizedColours();
    frame.flexibility = image->flexibility != 0;
    if (image->colourDepth > 0) frame.colourDepth = image->colourDepth;
    return frame;
}

bool CPixeditFrameWindow::RunTextInsertion(const PixeditImage* image, const raster::LogFont& font,
                                           raster::ColorRef colour, TextInsertionResult& result) {
    const InsertionFrame frame = InsertionFrameOf(image, {});
    // The dialog writes to these locals through pointers, so a cancelled run leaves result as it
    // was. They are declared before the dialog and therefore outlive it.
    raster::LogFont chosen = font;
    std::vector<raster::Point> origins;
    raster::Rect bounds = CTextInsertionDlg::kNoBounds;
    CTextInsertionDlgWidget dialog(frame, &chosen, colour, &origins, &bounds, this);
    // Accepting with no text counts as cancelling.
    if (dialog.DoModal() != QDialog::Accepted || dialog.dialog().text.empty()) return false;
    result.text = dialog.dialog().text;
    result.colour = dialog.dialog().textColor;
    result.font = chosen;
    result.lineOrigins = std::move(origins);
    result.bounds = bounds;
    return true;
}

bool CPixeditFrameWindow::RunImageInsertion(const PixeditImage* image, raster::ColorRef transparentColour,
                                            raster::ColorRef otherColour, ImageInsertionResult& result) {
    const InsertionFrame frame = InsertionFrameOf(image, [this] { m_frame->image().OnPaletteChanged(); });
    // Here the dialog gets pointers straight into result, unlike the text dialog with its locals,
    // so the caller should read result only after true is returned.
    CImageInsertionDlgWidget dialog(frame, transparentColour, otherColour, &result.bitmap, &result.outline,
                                    &result.corners, this);
    if (dialog.DoModal() != QDialog::Accepted || !dialog.dialog().HasPicture()) return false;
    // The transparency choices live in the dialog and are copied out before it is destroyed on
    // return.
    result.transparent = dialog.dialog().transparent;
    result.transparentColour = dialog.dialog().transparentColor;
    return true;
}

}  // namespace kel::pixedit
