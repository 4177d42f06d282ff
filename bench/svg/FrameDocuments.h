// The documents of the frame benchmark (svg_frame_bench): the SVG 1.1 Tiny tests without
// their text and the fixed sample of symbolic icons that svg/tests/peers compares, written
// at build time into one folder by svg/tests/peers/bench_documents.py. Each renderer has its
// own source file that registers one run per document and frame size under
// frameBenchmarkName(), so compare.sh can pair the renderers' runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kel::svgbench {

struct FrameDocument {
    std::string name;   // "tiny/coords-trans-02-t", "icons/scalable/actions/...-symbolic"
    std::string bytes;  // the whole document
};

struct FrameSize {
    int width;
    int height;
};

inline constexpr FrameSize kFrameSizes[] = {{240, 320}, {640, 480}};

// Read once, on first use; empty when the folder was not prepared.
const std::vector<FrameDocument>& frameDocuments();

// "Frame/<renderer>/<W>x<H>/<document name>".
std::string frameBenchmarkName(std::string_view renderer, const FrameDocument& document, FrameSize size);

// One renderer holding one document ready at one frame size: draw() draws the whole frame again.
class FrameDrawer {
public:
    virtual ~FrameDrawer() = default;
    virtual bool draw() = 0;  // false: the frame did not render
};

// librsvg's drawer (FrameBenchLibrsvg.cpp); null with the reason in error when it refuses the document.
std::unique_ptr<FrameDrawer> librsvgDrawer(const FrameDocument& document, FrameSize size, std::string* error);

}  // namespace kel::svgbench
