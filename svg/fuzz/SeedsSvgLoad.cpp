// Writes the seeds of fuzz_svg_load (the tree fixtures of the svg tests) and of
// fuzz_svg_value (each attribute of the vocabulary with a few typical values).

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Copies the .svg tree fixtures into DIR under numbered names, then fills the sibling folder
// fuzz_svg_value with 206 * 12 = 2472 files, one for each pairing of attribute code and text.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: seeds_svg_load DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(KEL_SOURCE_DIR) / "svg/tests/data/tree")) {
        if (entry.path().extension() != ".svg") continue;
        fs::copy_file(entry.path(), out / ("seed-" + std::to_string(n++)),
                      fs::copy_options::overwrite_existing);
    }
    // DIR should have no trailing slash: the parent path of "corpus/" is "corpus" itself, which
    // would put this folder inside DIR.
    const fs::path values = out.parent_path() / "fuzz_svg_value";
    fs::create_directories(values);
    const std::vector<std::string> texts = {
        "1.5",  "-2.5e-1px", "50%",           "72pt",      "01:02:03.5", "2.5s",
        "none", "inherit",   "xMidYMid meet", "0 0 10 20", "a,b,,c",     "fill:none; stroke-width:2;-x-y:1"};
    n = 0;
    for (int code = 0; code < 206; ++code) {
        for (const std::string& text : texts) {
            std::ofstream seed(values / ("seed-" + std::to_string(n++)), std::ios::binary);
            // n has already been incremented, so seed-0 carries 1 here. The byte stays below 53,
            // so it never sets the 0x80 bit that makes the value fuzzer use ';' as terminator.
            seed << static_cast<char>(code) << static_cast<char>(n % 53) << text;
        }
    }
    return 0;
}
