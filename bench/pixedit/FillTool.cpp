// pixedit_fill WIDTH HEIGHT X Y: a white layer of the size in an editor, filled red from (X, Y) by
// a Paint Bucket click (the flood and the whole-image undo record).
#include <cstdio>
#include <cstdlib>

#include "pixedit/PixeditImage.h"
#include "pixedit/ToolDispatch.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pixedit_fill WIDTH HEIGHT X Y\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x >= width || y >= height) {
        std::fprintf(stderr, "pixedit_fill: the point must lie in the picture\n");
        return 2;
    }
    kel::pixedit::PixeditImage image;
    image.width = width;
    image.height = height;
    image.m_settings.alignCenter = 0;
    auto* view = image.InsertLayerLine(std::make_unique<kel::pixedit::CPixeditView>(&image));
    image.m_pActiveView = view;
    image.InstallNewImage();
    view->m_nZoomShift = 0;
    view->OnSize(width, height);
    if (!view->SwitchTool(kel::pixedit::ID_TOOL_PAINT_BUCKET)) return 1;
    view->m_crLeft = 0x0000FF;
    view->OnButtonDown(0, kel::pixedit::MK_LBUTTON, {x, y});
    const bool filled = kel::raster::getPixel(*view->m_pLayerBitmap, width - 1, height - 1) == 0x0000FF &&
                        view->m_imageHistory.size() == 1;
    if (!filled) std::fprintf(stderr, "pixedit_fill: the picture was not filled\n");
    return filled ? 0 : 1;
}
