#pragma once
// An image with layers for the panels' tests: real layer views over a new image's palette.

#include <memory>

#include "pixedit/PixeditImage.h"

namespace kel::pixedit::test {

// `layers` layers of width x height; `colours` 0 makes a true-colour image.
inline void makeImage(PixeditImage& image, int width, int height, int layers, int colours = 16) {
    image.width = width;
    image.height = height;
    if (colours > 0) {
        image.newImageColours = colours;
        image.MakeNewImagePalette();
    } else {
        image.palette.entryCount = 0;
        image.colourDepth = 24;
        image.RealizeImagePalette();
    }
    image.m_pActiveView = image.InsertLayerLine(std::make_unique<CPixeditView>(&image));
    image.InstallNewImage();
    for (int i = 1; i < layers; ++i) image.ActivateLayer(nullptr);
}

}  // namespace kel::pixedit::test
