// pixedit_bmp IN.bmp OUT.bmp: loads a BMP as the editor does and saves it again at the depth of
// its palette (a palette file mapped to its own palette, flexibility off).
#include <cstdio>

#include "pixedit/PixeditImage.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pixedit_bmp IN.bmp OUT.bmp\n");
        return 2;
    }
    kel::pixedit::PixeditImage image;
    const std::optional<kel::raster::Bitmap32> bitmap = image.LoadBmpFile(argv[1]);
    if (!bitmap) {
        std::fprintf(stderr, "pixedit_bmp: %s: %s\n", argv[1], image.lastError().c_str());
        return 1;
    }
    if (!image.SaveBmpFile(argv[2], *bitmap)) {
        std::fprintf(stderr, "pixedit_bmp: %s: %s\n", argv[2], image.lastError().c_str());
        return 1;
    }
    return 0;
}
