#pragma once
// An editor of one 20 x 20 white layer for the tests that drive a tool with gesture scripts: the
// image shown at scale 8 in a 200 x 200 client (the image at (20, 20)), black on the left button,
// blue on the right, white behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ViewTestSupport.h"
#include "kelraster/Bitmap32.h"
#include "pixedit/GestureScript.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixedit/ToolOptions.h"

namespace kel::pixedit::viewtest {

struct GestureEditor {
    explicit GestureEditor(std::int32_t tool) {
        image.m_pRepaint = &recorder;
        image.width = 20;
        image.height = 20;
        image.m_pActiveView = image.InsertLayerLine(std::make_unique<CPixeditView>(&image));
        image.InstallNewImage();
        view().OnSize(200, 200);
        view().m_pOptionPanels = &panels;
        view().m_crLeft = colours::kBlack;
        view().m_crRight = colours::kBlue;
        view().m_crBackground = colours::kWhite;
        view().SelectTool(tool);
        gestures.emplace(view());
    }
    CPixeditView& view() { return *image.m_pActiveView; }
    raster::Bitmap32& layer() { return *view().m_pLayerBitmap; }
    void run(const std::string& script) { ASSERT_TRUE(gestures->Run(script)) << gestures->error(); }
    const CContents* drawing() { return view().m_pCurrentDrawing.get(); }

    PixeditImage image;
    Recorder recorder;
    ToolOptionPanels panels;
    std::optional<GestureScript> gestures;
};

}  // namespace kel::pixedit::viewtest
