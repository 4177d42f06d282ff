/*
 * Loads the benchmark's documents from the folder SVG_FRAME_DOCUMENTS and builds the names of
 * their runs. The list is read on the first call and then kept, so pointers into it remain valid
 * for the runs registered with them.
 */
#include "FrameDocuments.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kel::svgbench {

namespace {

// A file that cannot be opened gives an empty string, which makes frameDocuments() leave that
// document out.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

const std::vector<FrameDocument>& frameDocuments() {
    static const std::vector<FrameDocument> documents = [] {
        std::vector<FrameDocument> out;
        const std::string folder = SVG_FRAME_DOCUMENTS;
        std::ifstream list(folder + "/documents.txt");
        std::string line;
        while (std::getline(list, line)) {
            // Each line is a name, a tab and a path relative to the folder; lines without a tab
            // are passed over.
            auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            FrameDocument document{line.substr(0, tab), readWhole(folder + "/" + line.substr(tab + 1))};
            if (!document.bytes.empty()) out.push_back(std::move(document));
        }
        if (out.empty()) std::fprintf(stderr, "svg_frame_bench: no documents in %s\n", folder.c_str());
        return out;
    }();
    return documents;
}

std::string frameBenchmarkName(std::string_view renderer, const FrameDocument& document, FrameSize size) {
    return "Frame/" + std::string(renderer) + "/" + std::to_string(size.width) + "x" +
           std::to_string(size.height) + "/" + document.name;
}

}  // namespace kel::svgbench
