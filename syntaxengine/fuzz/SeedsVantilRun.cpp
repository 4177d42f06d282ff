// Writes the seeds of fuzz_vantil_run: short WAVE files made by sox and ADTS and MP4 files made by
// ffmpeg.
// Usage: seeds_vantil_run <folder>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "MediaFiles.h"
#include "testsupport/SeedFiles.h"

// Collects small files from two outside tools, each of which may be missing. Every file made is
// counted, and the run fails only when the count stays at 0.
int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> seeds = kel::testsupport::seedFolder(argc, argv);
    if (!seeds) return 2;
    const std::filesystem::path& folder = *seeds;
    int made = 0;
    const std::string sox = syntaxtest::findProgram("sox");
    if (!sox.empty()) {
        for (const char* bits : {"8", "16"}) {
            const std::filesystem::path file = folder / (std::string("tone-") + bits + ".wav");
            // 0.02 seconds at 8000 Hz in mono are 160 samples, so the sound data takes 160 bytes
            // at 8 bits and 320 at 16.
            if (syntaxtest::runTool({sox, "-n", "-r", "8000", "-c", "1", "-b", bits, file.string(), "synth",
                                     "0.02", "sine", "440"})
                    .exitCode == 0) {
                ++made;
            }
        }
    }
    if (!syntaxtest::makeAdts(folder, 8000, 1, {}, 0.1).empty()) ++made;
    if (!syntaxtest::makeBoxFile(folder, "m4a", "mp4a", true).empty()) ++made;
    if (!syntaxtest::makeBoxFile(folder, "mp4", "tx3g", false).empty()) ++made;
    std::error_code ignored;
    // The caption text is no seed, so it is removed; a failure to do so is ignored.
    std::filesystem::remove(folder / "caption.srt", ignored);
    if (made == 0) {
        std::fprintf(stderr, "seeds_vantil_run: no seed could be made\n");
        return 1;
    }
    return 0;
}
