// pixedit_insert IN.bmp PALETTE.gif OUT.bmp: the Image Insertion dialog's transform of a picture
// turned by 45 degrees into the palette's colours (flexibility off), saved at the palette's depth.
#include <cstdio>
#include <set>

#include "pixedit/PixeditImage.h"
#include "pixeditmodel/Picture.h"
#include "pixeditui/CImageInsertionDlg.h"

using namespace kel::pixedit;

// The distinct colours of the palette picture become the frame's palette, which the dialog reads
// while it turns the input picture and writes the outcome into result. A separate image then takes
// that bitmap's size and the same palette, and saves it. Wrong usage returns 2 and a failed step
// returns 1, with the message taken from the object that failed.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pixedit_insert IN.bmp PALETTE.gif OUT.bmp\n");
        return 2;
    }
    CPicture palettePicture;
    if (!palettePicture.Load(argv[2])) {
        std::fprintf(stderr, "pixedit_insert: %s: %s\n", argv[2], palettePicture.LastError().c_str());
        return 1;
    }
    // The set drops duplicates and keeps the colours in ascending ColorRef order, so palette
    // indices follow colour value and not the position of a pixel.
    std::set<kel::raster::ColorRef> colours;
    const kel::raster::Bitmap32& paletteBitmap = palettePicture.Bitmap();
    for (int y = 0; y < paletteBitmap.height(); ++y)
        for (int x = 0; x < paletteBitmap.width(); ++x)
            colours.insert(kel::raster::getPixel(paletteBitmap, x, y));
    if (colours.size() > 256) {
        std::fprintf(stderr, "pixedit_insert: %s: more than 256 colours\n", argv[2]);
        return 1;
    }

    InsertionFrame frame;
    frame.palette.assign(colours.begin(), colours.end());
    kel::raster::Bitmap32 result;
    kel::raster::Region outline;
    std::array<kel::raster::Point, 4> corners{};
    CImageInsertionDlg dialog(frame, 0, 0, &result, &outline, &corners);
    // Nine steps make the 45 degrees, so one step is 5 degrees. It is set before LoadImage because
    // result is read straight after that call.
    dialog.angleStep = 9;
    if (!dialog.LoadImage(argv[1])) {
        std::fprintf(stderr, "pixedit_insert: %s: %s\n", argv[1], dialog.statusText.c_str());
        return 1;
    }

    PixeditImage image;
    image.width = result.width();
    image.height = result.height();
    image.palette.entryCount = static_cast<std::uint16_t>(frame.palette.size());
    for (std::size_t i = 0; i < frame.palette.size(); ++i)
        image.palette.entries[i] = {kel::raster::redOf(frame.palette[i]),
                                    kel::raster::greenOf(frame.palette[i]),
                                    kel::raster::blueOf(frame.palette[i]), 0};
    // The palette is realized before saving; if that fails, the short circuit skips the save.
    if (!image.RealizeImagePalette() || !image.SaveBmpFile(argv[3], result)) {
        std::fprintf(stderr, "pixedit_insert: %s: %s\n", argv[3], image.lastError().c_str());
        return 1;
    }
    return 0;
}
