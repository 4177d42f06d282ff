// The documents of the frame benchmark (svg_frame_bench): the SVG 1.1 Tiny tests without
// their text and the fixed sample of symbolic icons that svg/tests/peers compares, written
// at build time into one folder by svg/tests/peers/bench_documents.py. Each renderer has its
// own source file that registers one run per document and frame size under
// frameBenchmarkName(), so compare.sh can pair the renderers' runs.
#pragma once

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

}  // namespace kel::svgbench
