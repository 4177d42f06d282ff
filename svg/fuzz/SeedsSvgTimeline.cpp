// Writes the seeds of fuzz_svg_timeline: each animation fixture behind a line of moves.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    const std::filesystem::path fixtures = std::filesystem::path(KEL_SOURCE_DIR) / "svg/tests/data/anim";
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        if (entry.path().extension() != ".svg") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // Advance by 110 ms twice and by 1 s, seek back to 0.5 s, advance again (no amount
        // may be a newline, which ends the moves).
        const std::string moves = std::string("\x00\x0B\x00\x0B\x00\x64\x01\x32\x00\x0B", 10);
        std::ofstream(out / ("seed" + std::to_string(n++)), std::ios::binary) << moves << '\n' << text.str();
    }
    return 0;
}
