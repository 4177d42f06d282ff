// svgscan in.xml [--chunk N] [--canonical]: scans a document and prints what the scanner
// reports, one event a line (or the canonical form), then the final status; when the scan
// fails, what is wrong with the input goes to the standard error.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "SvgInputProblem.h"
#include "SvgScanStatus.h"
#include "SvgScanTrace.h"
#include "base/InputFile.h"

namespace {

constexpr std::uint64_t kMaxDocument = 64u << 20;

}  // namespace

namespace {

constexpr char kUsage[] =
    "usage: svgscan in.xml [--chunk N] [--canonical]\n"
    "  scans a document and prints what the scanner reports, one event a line (or with\n"
    "  --canonical the canonical form), then the final status; --chunk N feeds N bytes at a time\n";

}  // namespace

int main(int argc, char** argv) {
    // A pass of its own, so that --help prints the usage and exits 0 wherever it stands, even
    // after arguments that the next loop would refuse.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    const char* path = nullptr;
    std::size_t chunk = 0;
    auto form = kel::svg::TraceForm::Events;
    for (int i = 1; i < argc; ++i) {
        // Without a number after it, --chunk fails this test and falls to the last branch, which
        // ends in the usage. A size of 0 feeds the whole document in one piece.
        if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
            chunk = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--canonical") == 0) {
            form = kel::svg::TraceForm::Canonical;
        } else if (path == nullptr && argv[i][0] != '-') {
            path = argv[i];
        } else {
            // An unknown option or a second file name also drops a path already found, so the
            // single check after the loop covers these cases as well as a missing name.
            path = nullptr;
            break;
        }
    }
    if (path == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string document;
    try {
        const std::vector<std::uint8_t> bytes = kel::base::readInputFile(path, kMaxDocument);
        document.assign(bytes.begin(), bytes.end());
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "svgscan: %s\n", error.what());
        return 2;
    }
    std::uint32_t status = 0;
    // The one size in the list is used again for each piece: 10 bytes with --chunk 4 go in as 4, 4
    // and 2.
    const std::string out = kel::svg::SvgScanTrace::scan(document, form, {chunk}, &status);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (status != 0) {
        const std::string problem =
            kel::svg::tools::svgInputProblem(document, kel::svg::svgScanStatusText(status));
        if (!problem.empty()) std::fprintf(stderr, "svgscan: %s: %s\n", path, problem.c_str());
    }
    // 1 means that the document was read but did not scan; 2 is kept for wrong arguments and
    // unreadable input.
    return status == 0 ? 0 : 1;
}
