#pragma once
// An editor image for the layer and undo tests: layers with their own backgrounds and pixels,
// repaints recorded, and a layer class whose image commands and tool answer as a test says.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "pixedit/PixeditImage.h"

namespace kel::pixedit::viewtest {

// The colours the tool tests paint with.
namespace colours {
inline constexpr raster::ColorRef kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kGreen = 0x00FF00,
                                  kBlue = 0xFF0000;
}  // namespace colours

struct Recorder : PixeditRepaint {
    int layerLists = 0, clipboardLists = 0, imagePreviews = 0;
    std::vector<raster::Rect> invalidated;  // (0, 0, 0, 0) for a whole view
    std::string status;
    void LayerListChanged() override { ++layerLists; }
    void ClipboardListChanged() override { ++clipboardLists; }
    void ImagePreviewChanged() override { ++imagePreviews; }
    void InvalidateView(const CPixeditView&, const raster::Rect* rect) override {
        invalidated.push_back(rect ? *rect : raster::Rect{});
    }
    void StatusText(const std::string& text) override { status = text; }
};

struct Call {
    std::string what;
    std::int32_t a = 0, b = 0;
    bool operator==(const Call&) const = default;
};

// A layer whose flips and rotations are recorded, and whose tool may refuse to be left.
class StandInView : public CPixeditView {
public:
    using CPixeditView::CPixeditView;
    std::unique_ptr<CPixeditView> CreateSameClass() const override {
        return std::make_unique<StandInView>(m_pFrame);
    }
    bool CanLeaveTool() override { return !m_bToolHolds && CPixeditView::CanLeaveTool(); }
    void MirrorFlip(bool horizontal, bool vertical, const raster::Rect*) override {
        calls.push_back({"flip", horizontal, vertical});
    }
    void Rotate(std::int32_t angle, const raster::Rect&) override { calls.push_back({"rotate", angle, 0}); }

    bool m_bToolHolds = false;
    std::vector<Call> calls;
};

// An image of the size with `layers` layers of the stand-in class, the first installed as a new
// image and the rest added on top of it; line 0 is the last one added.
inline void makeLayers(PixeditImage& image, std::int32_t width, std::int32_t height, int layers) {
    image.width = width;
    image.height = height;
    auto first = std::make_unique<StandInView>(&image);
    image.m_pActiveView = image.InsertLayerLine(std::move(first));
    image.InstallNewImage();
    for (int i = 1; i < layers; ++i) image.ActivateLayer(nullptr);
}

inline bool sameBitmap(const raster::Bitmap32& a, const raster::Bitmap32& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (raster::getPixel(a, x, y) != raster::getPixel(b, x, y)) return false;
    return true;
}

// Byte for byte, the fourth byte of every pixel included.
inline bool sameBytes(const raster::Bitmap32& a, const raster::Bitmap32& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
    return true;
}

}  // namespace kel::pixedit::viewtest
