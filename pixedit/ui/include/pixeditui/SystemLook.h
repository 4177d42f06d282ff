#pragma once
// The platform metrics and system colours the editor's controls draw with: one fixed table (a
// 3-D edge of 2 pixels and the classic grey scheme), so that the controls look the same on every
// desktop and their pictures are stable.

#include <cstdint>

#include "kelraster/Bitmap32.h"

namespace kel::pixedit::look {

// Metrics in pixels.
inline constexpr int kCxEdge = 2;        // SM_CXEDGE
inline constexpr int kCyEdge = 2;        // SM_CYEDGE
inline constexpr int kCxBorder = 1;      // SM_CXBORDER
inline constexpr int kCyBorder = 1;      // SM_CYBORDER
inline constexpr int kCxDlgFrame = 3;    // SM_CXDLGFRAME
inline constexpr int kCyDlgFrame = 3;    // SM_CYDLGFRAME
inline constexpr int kCySmCaption = 15;  // SM_CYSMCAPTION
inline constexpr int kCxCursor = 32;     // SM_CXCURSOR

// System colours as COLORREF values (0x00BBGGRR).
enum class SysColor {
    BtnFace,        // COLOR_BTNFACE
    BtnText,        // COLOR_BTNTEXT
    BtnShadow,      // COLOR_BTNSHADOW
    BtnHighlight,   // COLOR_BTNHIGHLIGHT
    Light3D,        // COLOR_3DLIGHT
    DkShadow3D,     // COLOR_3DDKSHADOW
    Highlight,      // COLOR_HIGHLIGHT
    HighlightText,  // COLOR_HIGHLIGHTTEXT
    Window,         // COLOR_WINDOW
    WindowText,     // COLOR_WINDOWTEXT
    GrayText,       // COLOR_GRAYTEXT
};

constexpr raster::ColorRef sysColor(SysColor c) {
    switch (c) {
        case SysColor::BtnFace:
            return 0xC0C0C0;
        case SysColor::BtnText:
            return 0x000000;
        case SysColor::BtnShadow:
            return 0x808080;
        case SysColor::BtnHighlight:
            return 0xFFFFFF;
        case SysColor::Light3D:
            return 0xC0C0C0;
        case SysColor::DkShadow3D:
            return 0x000000;
        case SysColor::Highlight:
            return 0x800000;
        case SysColor::HighlightText:
            return 0xFFFFFF;
        case SysColor::Window:
            return 0xFFFFFF;
        case SysColor::WindowText:
            return 0x000000;
        case SysColor::GrayText:
            return 0x808080;
    }
    return 0;
}

constexpr raster::ColorRef rgb(int r, int g, int b) {
    return static_cast<raster::ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int redOf(raster::ColorRef c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int greenOf(raster::ColorRef c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int blueOf(raster::ColorRef c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

}  // namespace kel::pixedit::look
