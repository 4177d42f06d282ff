// Writes the seeds of fuzz_svg_scan into the folder given: the xmltest files (when
// scripts/fetch-svg-testdata has unpacked them) and a few small documents, each behind the
// fuzzer's three leading bytes (form, two chunk sizes) in plain, gzip and zlib forms.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: seeds_svg_scan DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    std::vector<std::string> documents = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><rect "
        "x=\"1\"/>t</svg>",
        "<!DOCTYPE svg [<!ENTITY e \"&#38;#60;g/>x\">]><svg a='&e;&lt;'>&e;<![CDATA[<]]></svg>",
        "\xFF\xFE<\0a\0/\0>\0",
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xA0\xB1</a>",
    };
    const fs::path suite = fs::path(KEL_SOURCE_DIR) / "build/cache/xml-conformance/package/xmlconf/xmltest";
    for (const char* dir : {"valid/sa", "not-wf/sa"}) {
        if (!fs::exists(suite / dir)) continue;
        for (const auto& entry : fs::directory_iterator(suite / dir)) {
            if (entry.path().extension() != ".xml") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            documents.push_back(bytes.str());
        }
    }
    std::size_t n = 0;
    for (const std::string& document : documents) {
        for (char form = 0; form < 3; ++form) {
            std::ofstream seed(out / ("seed-" + std::to_string(n++)), std::ios::binary);
            seed << form << static_cast<char>(n % 17) << static_cast<char>(n * 7) << document;
        }
    }
    return 0;
}
