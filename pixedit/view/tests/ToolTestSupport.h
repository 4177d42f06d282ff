#pragma once
// An editor of one layer for the tool tests: the image at the client's top left at scale 1 (a
// client point is the image pixel), the frame's tool box, repaints recorded, pictures painted
// from rows of characters and clicks and drags as the widget sends them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "kelraster/Bitmap32.h"
#include "pixedit/CanvasTools.h"
#include "pixedit/EditCommands.h"
#include "pixedit/EditorKeys.h"
#include "pixedit/ToolBoxModel.h"

namespace kel::pixedit::tooltest {

using raster::ColorRef;
using raster::Point;

inline constexpr std::uint32_t kButtonBit[] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};

struct Editor {
    PixeditImage image;
    CPixeditView* view = nullptr;
    viewtest::Recorder recorder;
    ToolBoxModel box{image};

    Editor(std::int32_t width, std::int32_t height, std::int32_t cx = 200, std::int32_t cy = 150) {
        viewtest::makeLayers(image, width, height, 1);
        image.m_settings.alignCenter = 0;
        image.m_pRepaint = &recorder;
        image.m_pToolBox = &box;
        view = image.m_pActiveView;
        view->m_pOptionPanels = &box.m_panels;
        view->m_nZoomShift = 0;
        view->OnSize(cx, cy);
    }
    ~Editor() { image.m_pToolBox = nullptr; }

    bool tool(std::int32_t id) { return box.SelectToolButton(id); }
    raster::Bitmap32& layer() { return *view->m_pLayerBitmap; }
    ColorRef pixel(int x, int y) const { return raster::getPixel(*view->m_pLayerBitmap, x, y); }

    // Rows of characters from (0, 0): each character's colour from the key, others untouched.
    void paint(const std::vector<std::string>& rows, const std::map<char, ColorRef>& key) {
        for (int y = 0; y < static_cast<int>(rows.size()); ++y)
            for (int x = 0; x < static_cast<int>(rows[y].size()); ++x)
                if (auto it = key.find(rows[y][x]); it != key.end())
                    raster::setPixelV(layer(), x, y, it->second);
    }

    void click(Point p, std::uint32_t flags = 0, int button = 0) {
        view->OnButtonDown(button, flags | kButtonBit[button], p);
        view->OnButtonUp(button, flags, p);
    }
    void drag(Point from, Point to, std::uint32_t flags = 0, int button = 0) {
        view->OnButtonDown(button, flags | kButtonBit[button], from);
        view->OnMouseMove(flags | kButtonBit[button], to);
        view->OnButtonUp(button, flags, to);
    }
};

// The pixels of a region within the size, one byte each (1: inside), rows from the top.
inline std::vector<std::uint8_t> maskOf(const raster::Region& region, std::int32_t width,
                                        std::int32_t height) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * height, 0);
    region.forEachSpanIn({0, 0, width, height}, [&](std::int32_t y, std::int32_t left, std::int32_t right) {
        for (std::int32_t x = left; x < right; ++x) mask[static_cast<std::size_t>(y) * width + x] = 1;
    });
    return mask;
}

inline std::int64_t areaOf(const raster::Region& region) {
    std::int64_t area = 0;
    region.forEachSpan([&](std::int32_t, std::int32_t left, std::int32_t right) { area += right - left; });
    return area;
}

}  // namespace kel::pixedit::tooltest
