// Writes the seeds of fuzz_checkbytes: registered-style alternatives over small files.
// Usage: seeds_checkbytes FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seeds_checkbytes FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // A folder that already exists is no error, so the seeds can be written again over the old
    // ones.
    std::filesystem::create_directories(folder);
    const std::string seeds[] = {
        std::string("0,4,,52494646,8,4,,57415645\nRIFF\x24\x08\x00\x00WAVEfmt ", 39),
        "0,2,FFF6,FFF0\n\xFF\xF1\x50\x80\x02\x1F\xFC",
        "0,4,,6C75646F\nludo\x00\x00\x00\x10",
        "-3,3,FFFFF0,454E40\nxxxxEND",
        "0,4,,4B454C54,-1,1,0F,05\nKELT....5",
    };
    int n = 0;
    for (const std::string& seed : seeds) {
        // Binary mode keeps the newline as one byte; the fuzz target splits its input there.
        // Writing by size also keeps zero bytes held in the string.
        std::ofstream out(folder / ("seed" + std::to_string(n++)), std::ios::binary);
        out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
    }
    return 0;
}
